/* Catalogue records: plain C records filled from the service's JSON objects. */
#ifndef C_VELMOR_STRUCTURES_H
#define C_VELMOR_STRUCTURES_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct track_t track_t;
typedef struct album_t album_t;
typedef struct playlist_t playlist_t;

#ifdef __cplusplus
}
#endif

#endif
