/* The flat pack reader interface: open a pack held in memory, count, draw and inspect its
 * pages. Behind it lies one process-wide reader that stays open between calls, so calls
 * must be serialised. Every call names the pack again by pointer and length; the bytes must
 * stay alive and unchanged while they are in use, and after changing them in place the
 * caller calls vesk_pack_open again.
 *
 * A layout is 0, 1 or 2 (smallest to largest type size); a page is a 0-based index into the
 * layout's body pages or, where a notes switch is set, into its note pages counted across all
 * notes. Switches are off when 0. */
#ifndef VESK_PACK_H
#define VESK_PACK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define VESK_PACK_API __attribute__((visibility("default")))
#else
#define VESK_PACK_API
#endif

/* Opens the pack afresh. Gives 0 when open, else 2 not a pack, 3 an unknown format version,
 * 4 a newer font set than this renderer draws, 6 damaged. The picture size of the pack's
 * reader model goes to width and height (0 when unknown); either may be null. */
VESK_PACK_API int32_t vesk_pack_open(const uint8_t* pack, uint32_t length, uint32_t* width, uint32_t* height);

/* Body pages of a layout, or with notes set its note pages; 0 when the pack cannot be opened
 * or the layout does not exist. */
VESK_PACK_API uint32_t vesk_pack_page_count(const uint8_t* pack, uint32_t length, int32_t layout, int32_t notes);

/* Draws a page into a 1-bit picture of the reader model's size: rows of (width + 7) / 8
 * bytes, most significant bit leftmost, set = black. Gives 0 when drawn, -1 the pack cannot
 * be opened, -2 no reader model for its screen family, -3 the picture is too short (left
 * untouched), -4 no such page, -5 the page is damaged (what was drawn stays). */
VESK_PACK_API int32_t vesk_pack_render_page(const uint8_t* pack, uint32_t length, int32_t layout, int32_t page,
                                            int32_t notes, int32_t footer, uint8_t* picture,
                                            uint32_t picture_length);

/* The body page that holds a text position; 0 when the pack cannot be opened. */
VESK_PACK_API uint32_t vesk_pack_page_for_position(const uint8_t* pack, uint32_t length, int32_t layout,
                                                   uint64_t position);

/* A body page's start position; 0 when the pack cannot be opened or the page is missing. */
VESK_PACK_API uint64_t vesk_pack_page_position(const uint8_t* pack, uint32_t length, int32_t layout, int32_t page);

/* A body page's plain text, zero-terminated; gives the bytes written before the zero, or -1
 * when the pack cannot be opened or the page is missing. */
VESK_PACK_API int32_t vesk_pack_page_text(const uint8_t* pack, uint32_t length, int32_t layout, int32_t page,
                                          char* buffer, uint32_t buffer_size);

/* A body page's weight: it grows with links, styled runs and characters outside ASCII;
 * 0 when the pack cannot be opened or the page is missing. */
VESK_PACK_API uint32_t vesk_pack_page_weight(const uint8_t* pack, uint32_t length, int32_t layout, int32_t page);

/* A body page's flags (1 opening heading, 2 image, 4 no footer); -1 when the pack cannot be
 * opened or the page is missing. */
VESK_PACK_API int32_t vesk_pack_page_flags(const uint8_t* pack, uint32_t length, int32_t layout, int32_t page);

/* Forgets the open pack. */
VESK_PACK_API void vesk_pack_reset(void);

#ifdef __cplusplus
}
#endif

#endif
