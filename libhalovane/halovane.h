/* Client library of the halovaned light server.
 *
 * A handle from halovane_init() holds one link to the server and everything learnt
 * over it. Every call but halovane_init takes that handle; a handle is for one thread
 * at a time. Texts returned are owned by the library and stay valid until the next
 * call on the same handle.
 *
 * Calls that can fail return 0 on failure and leave a text for halovane_geterror().
 * When the link breaks, halovane_sendrgb and halovane_ping connect again on their own,
 * at most about once a second, with the same priority and options. The library never
 * raises SIGPIPE and changes no signal setting of its host.
 */
#ifndef HALOVANE_H
#define HALOVANE_H

#ifdef __cplusplus
extern "C" {
#endif

/* A new handle, not connected. Never null. */
void* halovane_init(void);

/* Closes the link, if any, and frees the handle. */
void halovane_destroy(void* h);

/* Connects to the server at `address` (null: 127.0.0.1) and `port` (-1: the default
 * port, 24817), within `usectimeout` microseconds (0 or less: 5 s) for the connect, the
 * greeting and the light list, and learns its lights. Non-zero when connected; on
 * failure the text says refused, timed out, no such host, not a light server or
 * protocol version mismatch. */
int halovane_connect(void* h, const char* address, int port, int usectimeout);

/* The priority of this client, 0 (drives first) to 255; 128 until set. Kept for later
 * connections when there is no link. Non-zero when accepted. */
int halovane_setpriority(void* h, int priority);

/* Text of the last failure on this handle; never null. */
const char* halovane_geterror(void* h);

/* The lights the server reported on connect, and their names (null for a bad index). */
int halovane_getnrlights(void* h);
const char* halovane_getlightname(void* h, int light);

/* The options a light has, each described in one line naming its type, range and
 * default. Works on a handle that never connected. */
int halovane_getnroptions(void* h);
const char* halovane_getoptiondescript(void* h, int option);

/* Sets an option of one light (`light` an index) or of all lights (-1). `option` is
 * the option's name, a blank and its value. Non-zero when taken; a refusal names the
 * option and the problem. Options are applied in the library, per handle. */
int halovane_setoption(void* h, int light, const char* option);

/* The value of option `option` (its name) of light `light` (an index, or -1 for the
 * value last set for all lights) as text, or null when there is no such light or
 * option. */
const char* halovane_getoption(void* h, int light, const char* option);

/* The size of the grid of cells laid over the whole picture that the following
 * pixels are placed on; all cells start black. Non-zero when accepted (each side 1 to
 * 4096, at most 1048576 cells). */
int halovane_setscanrange(void* h, int width, int height);

/* Puts the colour `rgb` (three ints 0..255: red, green, blue, clamped) into the next
 * cell, row by row from the top left, wrapping to the first cell after the last. Each
 * send starts again at the top left. */
void halovane_addpixel(void* h, int* rgb);

/* Puts the colour `rgb` into the cell at column `x`, row `y`. A cell outside the scan
 * range is ignored. */
void halovane_addpixelxy(void* h, int x, int y, int* rgb);

/* Sends the colours the lights take from the cells: each light the mean of the cells
 * its region covers, rounded to nearest, after its options. With `sync` non-zero the
 * server outputs the frame as it arrives; with 0 at its own steady rate. When
 * `outputused` is not null it receives 1 if this client drives the lights now, 0 if a
 * client of a lower priority number does. Non-zero when sent. */
int halovane_sendrgb(void* h, int sync, int* outputused);

/* Asks the server for an answer. Non-zero when it answered. */
int halovane_ping(void* h);

#ifdef __cplusplus
}
#endif

#endif
