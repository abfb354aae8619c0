/* screen/screen.h: messages written straight into the display adapter's
 * memory, in one fixed colour per video mode, in the text modes 0 to 3 and 7
 * and the CGA graphics modes 4 to 6. */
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

/* Builds scrattr from scrcolor and scrmono. */
void scrinit(void);
/* Formats like printf and writes the result with scrputs; -1 when the
 * message is longer than scrbufsize or no memory can be had for it. */
int16_t scrprintf(const char* format, ...)
#ifdef __GNUC__
    __attribute__((format(printf, 1, 2)))
#endif
    ;
/* Writes a NUL-terminated text at the cursor of the active display page and
 * leaves the cursor behind it; returns 0. */
uint16_t scrputs(const char* text);

#ifdef __cplusplus
}
#endif

#endif
