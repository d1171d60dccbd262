/*
 * A mask read as its parts, after the folders written out at its start, and
 * the sets of those parts that the names in a directory can stand for.
 */
#include <cstring>

#include "internal.h"

namespace dos {

static int isname(const char *c);
static int haswild(const char *c);
static int isdeep(const char *c);
static int addpart(maskparts *m, const char *text, int kind, char sep);

int
issep(char c)
{
	return c == '/' || c == '\\';
}

const char *
partend(const char *c)
{
	while (*c != '\0' && !issep(*c))
		c++;
	return c;
}

/* Tells whether the part at c is the name part, the last. */
static int
isname(const char *c)
{
	return *partend(c) == '\0';
}

/* Tells whether the part at c holds a wildcard. */
static int
haswild(const char *c)
{
	for (; *c != '\0' && !issep(*c); c++)
		if (*c == '*' || *c == '?')
			return 1;
	return 0;
}

/* Tells whether the part at c is "**" alone. */
static int
isdeep(const char *c)
{
	return c[0] == '*' && c[1] == '*' && (c[2] == '\0' || issep(c[2]));
}

/* Adds a part to m.  Returns 1, or 0 when it holds MASKPARTS already. */
static int
addpart(maskparts *m, const char *text, int kind, char sep)
{
	if (m->n == MASKPARTS)
		return 0;
	m->at[m->n].text = text;
	m->at[m->n].kind = kind;
	m->at[m->n].sep = sep;
	m->n++;
	return 1;
}

std::size_t
readmask(const char *mask, maskparts *m, char *path)
{
	const char *c = mask;
	std::size_t len = 0, n;
	int ok = 1;

	m->n = 0;
	while (!isname(c) && !haswild(c)) {
		n = (std::size_t)(partend(c) - c) + 1;
		if (len + n >= MAXPATH)
			return 0;
		std::memcpy(path + len, c, n);
		len += n;
		c += n;
	}
	while (ok) {
		if (isdeep(c) && isname(c)) {
			/* A "**" at the end: every file at any depth. */
			ok = addpart(m, c, PARTDEEP, c > mask && c[-1] == '\\' ? '\\' : '/') &&
			    addpart(m, c, PARTNAME, 0);
			break;
		}
		if (isname(c)) {
			ok = addpart(m, c, PARTNAME, 0);
			break;
		}
		/* Of "**" after "**", one stands for them all. */
		if (!isdeep(c) || !isdeep(c + 3) || isname(c + 3))
			ok = addpart(m, c, isdeep(c) ? PARTDEEP : haswild(c) ?
			    PARTWILD : PARTWORD, *partend(c));
		c = partend(c) + 1;
	}
	if (!ok)
		m->n = 0;
	return len;
}

void
folderparts(maskparts *m, char sep)
{
	m->n = 0;
	addpart(m, nullptr, PARTDEEP, sep);
	addpart(m, nullptr, PARTNAME, 0);
}

void
partadd(partset *s, int i)
{
	s->w[i / 64] |= (std::uint64_t)1 << (i % 64);
}

int
partin(const partset *s, int i)
{
	return (s->w[i / 64] >> (i % 64) & 1) != 0;
}

int
partnext(const maskparts *m, const partset *s, int i)
{
	std::uint64_t bits;

	for (; i < m->n; i = (i / 64 + 1) * 64) {
		bits = s->w[i / 64] >> (i % 64);
		if (bits != 0) {
			i += __builtin_ctzll(bits);
			return i < m->n ? i : m->n;
		}
	}
	return m->n;
}

void
partclose(const maskparts *m, partset *s)
{
	for (int i = partnext(m, s, 0); i < m->n; i = partnext(m, s, i + 1))
		if (m->at[i].kind == PARTDEEP)
			partadd(s, i + 1);
}

std::size_t
partrun(const maskparts *m, partset *s, const char **text)
{
	int i = partnext(m, s, 0), j;

	if (i == m->n || m->at[i].kind != PARTWORD || partnext(m, s, i + 1) < m->n)
		return 0;
	for (j = i; m->at[j].kind == PARTWORD; j++)
		;
	*text = m->at[i].text;
	*s = partset{};
	partadd(s, j);
	partclose(m, s);
	return (std::size_t)(m->at[j].text - m->at[i].text);
}

int
partsfor(const maskparts *m, const partset *can, const char *name,
    std::size_t n, int kind, partset *to, char *sep, int *follow)
{
	const maskpart *p;
	int isdir = -1, stands, any = 0;

	*to = partset{};
	*follow = 0;
	for (int i = partnext(m, can, 0); i < m->n - 1; i = partnext(m, can, i + 1)) {
		p = &m->at[i];
		if (p->kind == PARTDEEP) {
			if (isdir < 0)
				isdir = name[0] != '.' && treeisdir(name, kind);
			stands = isdir;
		} else if (p->kind == PARTWILD)
			stands = name[0] != '.' && maskmatch(p->text, name);
		else
			stands = std::strncmp(p->text, name, n) == 0 &&
			    issep(p->text[n]);
		if (!stands)
			continue;
		partadd(to, p->kind == PARTDEEP ? i : i + 1);
		*follow |= p->kind != PARTDEEP;
		/* Where parts differ in their separators, the first one's is written. */
		if (!any)
			*sep = p->sep;
		any = 1;
	}
	partclose(m, to);
	return any;
}

} /* namespace dos */
