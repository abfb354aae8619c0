/* screen/screen.h: messages written straight into the display adapter's
 * memory, in one fixed colour per video mode, in the text modes 0 to 3 and 7
 * and the CGA graphics modes 4 to 6.
 *
 * The screen is the emulated PC's (its adapter memory, BIOS cursor and
 * status port): a host program sees it only through the PC stand-in that
 * the tabsheet program runs on. The settings below are library-wide, for
 * one thread. */
#ifndef TABSHEET_SCREEN_SCREEN_H
#define TABSHEET_SCREEN_SCREEN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The longest message scrprintf accepts, in characters; 255 until set. */
extern uint16_t scrbufsize;
/* Attribute byte for the colour modes (background high nibble, foreground
 * low nibble) and for the monochrome mode; scrinit must run again after a
 * change. */
extern uint8_t scrcolor;
extern uint8_t scrmono;
/* Attribute of every video mode 0-7 and display page 0-7, built by scrinit. */
extern uint8_t scrattr[8][8];
extern int scrready;

/* Builds scrattr from scrcolor and scrmono (modes 1, 3, 5: scrcolor; modes
 * 0, 2, 4, 6: scrcolor if it is 00h, 07h, 70h or 77h, else 07h; mode 7:
 * scrmono) and sets scrready. scrprintf and scrputs call it when scrready
 * is 0. */
void scrinit(void);
/* Formats like printf into a heap buffer of scrbufsize + 1 bytes and writes
 * the result with scrputs. Returns the result of scrputs, or -1 (nothing
 * shown) when the message is longer than scrbufsize, no memory can be had
 * for it, or the video mode shows no messages. Pass names as arguments,
 * never as the format. */
int16_t scrprintf(const char* format, ...)
#ifdef __GNUC__
    __attribute__((format(printf, 1, 2)))
#endif
    ;
/* Writes a NUL-terminated text at the cursor of the active display page
 * in the page's attribute, and leaves the cursor behind it; the screen
 * scrolls at the bottom row. Carriage return, line feed, tab (to the next
 * multiple of 8 columns), backspace (blanks the cell before) and form feed
 * (clears the screen) act; every other byte is shown as its glyph. Returns
 * 0; 0xFFFF in a video mode above 7, where nothing is shown. A null or
 * empty text writes nothing. */
uint16_t scrputs(const char* text);

#ifdef __cplusplus
}
#endif

#endif
