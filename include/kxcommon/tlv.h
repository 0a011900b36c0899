/**
 * @file
 * KxCommon — tag-length-value tree.
 *
 * Builds, parses, compares and serialises trees of BER-TLV style items. The
 * tag and length codec is a record of three callbacks: the caller's own, or
 * the built-in codec:
 *   - tag: one byte, or two when the low five bits of the first are all set
 *     (tag = first * 256 + second); bit 0x20 of the first byte marks a
 *     constructed item, whose value is a sequence of items;
 *   - length read: a byte up to 0x80 is the length with its top bit cleared
 *     (0x80 reads as 0); 0x81..0x84 are followed by 1..4 length bytes, most
 *     significant first; anything else is invalid;
 *   - length written: always 83 + three bytes (84 + four from 0x1000000 on).
 * A tree is used by one thread at a time; a codec record may be shared.
 */
#ifndef KXCOMMON_TLV_H
#define KXCOMMON_TLV_H

#include "types.h"

KX_BEGIN_DECLS

/** Reads a tag and a length at data. Returns the header length in bytes, or 0
 * when the bytes are not a valid header or the value would run past available. */
typedef uint8_t (*KX_TLV_FUN_PARSE)(const uint8_t* data, uint32_t available, uint32_t* tag,
                                    uint32_t* valueLength, uint32_t* constructed);
/** Returns the size of the encoding of a tag (or a length) and writes it when
 * out is not NULL. */
typedef uint8_t (*KX_TLV_FUN_ENCODE_TAG)(uint32_t tag, uint8_t* out);
/** As KX_TLV_FUN_ENCODE_TAG, for a length. */
typedef uint8_t (*KX_TLV_FUN_ENCODE_LEN)(uint32_t length, uint8_t* out);

/** The codec record, made by KxTlvInit and freed by KxTlvDeinit. */
typedef struct KX_TLV_OPS {
    KX_TLV_FUN_PARSE parseHeader;    /**< reads a tag and a length */
    KX_TLV_FUN_ENCODE_TAG encodeTag; /**< encodes a tag */
    KX_TLV_FUN_ENCODE_LEN encodeLen; /**< encodes a length */
} KX_TLV_OPS;

/** A tree node, owned by its tree. Packed, 41 bytes, little-endian:
 * offsets 0 tag, 4 length, 8 value, 16 headerLength, 17 next, 25 child, 33 parent. */
#pragma pack(push, 1)
typedef struct KX_TLV_NODE {
    uint32_t tag;               /**< built-in codec: up to 16 bits */
    uint32_t length;            /**< value length; with children, their total encoded size */
    uint8_t* value;             /**< NULL for a node with children or an empty value */
    uint8_t headerLength;       /**< bytes of the encoded tag plus the encoded length */
    struct KX_TLV_NODE* next;   /**< next sibling */
    struct KX_TLV_NODE* child;  /**< first child */
    struct KX_TLV_NODE* parent; /**< NULL at the top level */
} KX_TLV_NODE;
#pragma pack(pop)

/** Makes a codec record with the three callbacks, or with the built-in codec
 * when all three are NULL. KX_ERR_INVALID_PARAMETER when only some are NULL. */
KX_API uint32_t KxTlvInit(KX_TLV_FUN_PARSE parseHeader, KX_TLV_FUN_ENCODE_TAG encodeTag,
                          KX_TLV_FUN_ENCODE_LEN encodeLen, KX_TLV_OPS** out);
/** Wipes and frees a codec record. */
KX_API uint32_t KxTlvDeinit(KX_TLV_OPS* ops);
/** The encoding of a tag, by the length query with an 8-bit length. */
KX_API uint32_t KxTlvEncodeTag(const KX_TLV_OPS* ops, uint32_t tag, uint8_t* out, uint8_t* outLen);
/** The encoding of a length, by the length query with an 8-bit length. */
KX_API uint32_t KxTlvEncodeLen(const KX_TLV_OPS* ops, uint32_t length, uint8_t* out, uint8_t* outLen);

/** Makes a leaf with a copy of length bytes of value (NULL when length is 0). */
KX_API uint32_t KxTlvNewOneNode2(const KX_TLV_OPS* ops, uint32_t tag, uint32_t length, const void* value,
                                 KX_TLV_NODE** out);
/** Parses the one item at data into a leaf (its value copied, no children).
 * KX_ERR_INVALID_DATA for a bad header or a value past length. */
KX_API uint32_t KxTlvNewOneNode(const KX_TLV_OPS* ops, const void* data, uint32_t length, KX_TLV_NODE** out);
/** Parses a sequence of items filling exactly length bytes into a tree; the
 * values of constructed items become children. KX_ERR_INVALID_DATA, with
 * nothing stored, when any part does not parse. */
KX_API uint32_t KxTlvTreeDeflat(const KX_TLV_OPS* ops, const void* data, uint32_t length, KX_TLV_NODE** out);
/** Serialises first, its following siblings and all their descendants. A NULL
 * out stores the length; a short buffer gives KX_ERR_BUFFER_TOO_SMALL and
 * leaves *outLen unchanged. KX_ERR_INVALID_DATA when the nodes' lengths do
 * not match their contents. */
KX_API uint32_t KxTlvTreeFlat(const KX_TLV_OPS* ops, const KX_TLV_NODE* first, void* out, uint32_t* outLen);
/** Appends child (with its following siblings) to parent's children and
 * updates the lengths of parent and its ancestors. A link that would make a
 * loop (child already in that chain, or an ancestor) gives
 * KX_ERR_INVALID_PARAMETER; a length past 32 bits KX_ERR_INVALID_LENGTH;
 * either leaves the tree unchanged. */
KX_API uint32_t KxTlvTreeAddChild(const KX_TLV_OPS* ops, KX_TLV_NODE* parent, KX_TLV_NODE* child);
/** Appends newNode (with its following siblings) to node's sibling chain and
 * updates the lengths of the ancestors; refusals as for KxTlvTreeAddChild. */
KX_API uint32_t KxTlvTreeAddSibling(const KX_TLV_OPS* ops, KX_TLV_NODE* node, KX_TLV_NODE* newNode);
/** The first node with the tag among node and its following siblings, or NULL. */
KX_API KX_TLV_NODE* KxTlvFindViaTag(KX_TLV_NODE* node, uint32_t tag);
/** 1 when the two subtrees are equal (following siblings not compared), else 0. */
KX_API uint32_t KxTlvTreeCompare(const KX_TLV_NODE* a, const KX_TLV_NODE* b);
/** Frees *node, its following siblings and all their descendants; *node = NULL. */
KX_API uint32_t KxTlvTreeFree(KX_TLV_NODE** node);

KX_END_DECLS

#endif /* KXCOMMON_TLV_H */
