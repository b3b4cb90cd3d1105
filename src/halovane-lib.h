#pragma once

// The light server's client library, loaded at run time. Every entry point is reached
// through a global function pointer named like its symbol.

typedef void* (*halovane_init_t)();
typedef void (*halovane_destroy_t)(void* h);
typedef int (*halovane_connect_t)(void* h, const char* address, int port, int usectimeout);
typedef int (*halovane_setpriority_t)(void* h, int priority);
typedef const char* (*halovane_geterror_t)(void* h);
typedef int (*halovane_getnrlights_t)(void* h);
typedef const char* (*halovane_getlightname_t)(void* h, int light);
typedef int (*halovane_getnroptions_t)(void* h);
typedef const char* (*halovane_getoptiondescript_t)(void* h, int option);
typedef int (*halovane_setoption_t)(void* h, int light, const char* option);
typedef const char* (*halovane_getoption_t)(void* h, int light, const char* option);
typedef int (*halovane_setscanrange_t)(void* h, int width, int height);
typedef void (*halovane_addpixel_t)(void* h, int* rgb);
typedef void (*halovane_addpixelxy_t)(void* h, int x, int y, int* rgb);
typedef int (*halovane_sendrgb_t)(void* h, int sync, int* outputused);
typedef int (*halovane_ping_t)(void* h);

extern halovane_init_t halovane_init;
extern halovane_destroy_t halovane_destroy;
extern halovane_connect_t halovane_connect;
extern halovane_setpriority_t halovane_setpriority;
extern halovane_geterror_t halovane_geterror;
extern halovane_getnrlights_t halovane_getnrlights;
extern halovane_getlightname_t halovane_getlightname;
extern halovane_getnroptions_t halovane_getnroptions;
extern halovane_getoptiondescript_t halovane_getoptiondescript;
extern halovane_setoption_t halovane_setoption;
extern halovane_getoption_t halovane_getoption;
extern halovane_setscanrange_t halovane_setscanrange;
extern halovane_addpixel_t halovane_addpixel;
extern halovane_addpixelxy_t halovane_addpixelxy;
extern halovane_sendrgb_t halovane_sendrgb;
extern halovane_ping_t halovane_ping;

// The handle of the loaded library; null while none is loaded.
extern void* p_halovane;

// Loads the library (null: "libhalovane.so") and binds all 16 entry points. Returns
// null on success, else the loader's error text.
const char* halovane_loadlibrary(const char* filename);
