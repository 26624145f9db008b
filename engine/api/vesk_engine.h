/* The typesetting engine's flat interface: eight functions with plain C types.
 *
 * Every call runs on the calling thread. The results of the last prepare or cover call wait
 * in three result slots that belong to the calling thread, until the next such call on it
 * replaces them; copy them out before then. */
#ifndef VESK_ENGINE_H
#define VESK_ENGINE_H

#include <stddef.h>
#include <stdint.h>

#if defined(VESK_ENGINE_BUILDING)
#define VESK_ENGINE_API __attribute__((visibility("default")))
#else
#define VESK_ENGINE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Prepare statuses. */
#define VESK_ENGINE_DONE 0
#define VESK_ENGINE_REFUSED 1   /* the book can't be set: size limit or the book reader's refusal */
#define VESK_ENGINE_FAILED 2    /* options, profile, layout, pack or an internal fault */
#define VESK_ENGINE_CANCELLED 3

/* Result slots. After a prepare with status 0: the pack, then the report JSON, slot 2 empty.
 * After any other status: slots 0 and 1 empty, slot 2 the error JSON. */
#define VESK_ENGINE_SLOT_PACK 0u
#define VESK_ENGINE_SLOT_REPORT 1u
#define VESK_ENGINE_SLOT_ERROR 2u

/* Called on the compiling thread with a done count and a total that is always 10; answering
 * 0 stops the prepare at its next report. While it reads and sets the book the engine calls it
 * again, often, with the count it last reported, so that a stop is heard within moments even in
 * a large chapter. */
typedef int32_t (*vesk_engine_progress_fn)(void* context, uint32_t done, uint32_t total);

/* 16 lower-case hexadecimal digits and a NUL; static for the life of the process. */
VESK_ENGINE_API const char* vesk_engine_build_id(void);

/* Revision of the built-in font set. */
VESK_ENGINE_API uint32_t vesk_engine_font_set(void);

/* The engine version packed as major << 16 | minor << 8 | patch. */
VESK_ENGINE_API uint32_t vesk_engine_version(void);

/* Installs the progress callback of the calling thread; (NULL, NULL) removes it. */
VESK_ENGINE_API void vesk_engine_set_progress(vesk_engine_progress_fn callback, void* context);

/* Prepares one book into a pack. The file name and options text are UTF-8; invalid UTF-8
 * becomes "book" and the empty options text. Answers one of the statuses above. */
VESK_ENGINE_API int32_t vesk_engine_compile(const uint8_t* book, size_t book_len, const uint8_t* name,
                                            size_t name_len, const uint8_t* options, size_t options_len);

/* Finds an EPUB's cover picture: 0 with the image bytes in slot 0 and its media type in slot 1,
 * or 1 with every slot unchanged. */
VESK_ENGINE_API int32_t vesk_engine_cover(const uint8_t* book, size_t book_len);

/* Length and bytes of result slot 0, 1 or 2; 0 and NULL for any other number. */
VESK_ENGINE_API uint32_t vesk_engine_result_len(uint32_t slot);
VESK_ENGINE_API const uint8_t* vesk_engine_result_data(uint32_t slot);

#ifdef __cplusplus
}
#endif

#endif /* VESK_ENGINE_H */
