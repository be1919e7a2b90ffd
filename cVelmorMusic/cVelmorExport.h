/* C_VELMOR_EXPORT marks the functions that the shared library offers. The library is built with
 * hidden visibility, so a function whose declaration lacks the mark stays inside it. */
#ifndef C_VELMOR_EXPORT_H
#define C_VELMOR_EXPORT_H

#if defined(__GNUC__) || defined(__clang__)
#define C_VELMOR_EXPORT __attribute__((visibility("default")))
#else
#define C_VELMOR_EXPORT
#endif

#endif
