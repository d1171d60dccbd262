/*
 * Preloaded into the launcher: a system without the module library, where
 * dlopen finds no libxmp and loads everything else as usual.
 */
#include <dlfcn.h>

#include <cstring>

typedef void *(*dlopenfn)(const char *, int);

extern "C" void *
dlopen(const char *name, int flags)
{
	static dlopenfn real;

	if (name != nullptr && std::strstr(name, "libxmp") != nullptr)
		return nullptr;
	if (real == nullptr)
		real = (dlopenfn)dlsym(RTLD_NEXT, "dlopen");
	return real(name, flags);
}
