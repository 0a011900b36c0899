/* The streaming-encryption state as a C compiler lays it out. */
#include <kxcommon.h>

#include <stddef.h>

/* Fixes the size and field offsets of the streaming state at compile time, and returns its size as
   C sees it so that the C++ test can compare the two at run time. */
_Static_assert(sizeof(KX_SM2_ENC_STATE) == 176, "KX_SM2_ENC_STATE size");
_Static_assert(offsetof(KX_SM2_ENC_STATE, x2) == 4, "x2");
_Static_assert(offsetof(KX_SM2_ENC_STATE, y2) == 36, "y2");
_Static_assert(offsetof(KX_SM2_ENC_STATE, ct) == 68, "ct");
_Static_assert(offsetof(KX_SM2_ENC_STATE, hash.block) == 72, "hash.block");
_Static_assert(offsetof(KX_SM2_ENC_STATE, hash.blockLen) == 136, "hash.blockLen");
_Static_assert(offsetof(KX_SM2_ENC_STATE, hash.blockCount) == 140, "hash.blockCount");
_Static_assert(offsetof(KX_SM2_ENC_STATE, hash.v) == 144, "hash.v");

size_t kxt_sm2_state_size(void);
size_t kxt_sm2_state_size(void) { return sizeof(KX_SM2_ENC_STATE); }
