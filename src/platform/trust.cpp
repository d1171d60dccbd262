/*
 * Whether a file that steers the launcher (the configuration names a program
 * to run, the history decides the draw) can only have been written by the
 * user or root.
 */
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "internal.h"

namespace dos {

static int othersingroup(gid_t gid, uid_t owner);

/*
 * Tells whether an account other than owner and root, which may write every
 * file anyway, can be in the group gid: a member of its list, or one whose
 * primary group it is.  A group or a member the system cannot tell of
 * counts as one that others are in.
 */
static int
othersingroup(gid_t gid, uid_t owner)
{
	const struct passwd *pw;
	const struct group *gr;
	int others = 0;

	if ((gr = getgrgid(gid)) == nullptr)
		return 1;
	for (char *const *m = gr->gr_mem; *m != nullptr; m++)
		if ((pw = getpwnam(*m)) == nullptr || (pw->pw_uid != owner && pw->pw_uid != 0))
			return 1;
	setpwent();
	while (!others && (pw = getpwent()) != nullptr)
		others = pw->pw_gid == gid && pw->pw_uid != owner && pw->pw_uid != 0;
	endpwent();
	return others;
}

int
untrusted(int fd, char *why, std::size_t size)
{
	struct stat st;

	if (fstat(fd, &st) != 0)
		std::snprintf(why, size, "not used: its owner cannot be told");
	else if (st.st_uid != geteuid() && st.st_uid != 0)
		std::snprintf(why, size, "not used: owned by another user (uid %lld)",
		    (long long)st.st_uid);
	else if (st.st_mode & S_IWOTH)
		std::snprintf(why, size, "not used: anyone may write to it");
	else if ((st.st_mode & S_IWGRP) && othersingroup(st.st_gid, st.st_uid))
		std::snprintf(why, size, "not used: others in its group (gid %lld) may write to it",
		    (long long)st.st_gid);
	else
		return 0;
	return 1;
}

} /* namespace dos */
