/**
 * @file
 * KxCommon — singly linked list of caller items with caller callbacks.
 *
 * Items are opaque pointers. Three optional callbacks shape the list: one
 * makes the stored copy of an item, one disposes of a stored item when its
 * node goes, one compares a stored item with a key (0: match; for ordered
 * insertion its sign orders the items). Without a compare callback a stored
 * item matches a key when the two pointers are equal. Callbacks run inside
 * the list operation on the calling thread and must not modify the list.
 * A list is used by one thread at a time. Every function returns
 * KX_ERR_INVALID_PARAMETER for a NULL list.
 */
#ifndef KXCOMMON_LIST_H
#define KXCOMMON_LIST_H

#include "types.h"

KX_BEGIN_DECLS

/** Returns the pointer to store for item, or NULL to refuse the insertion. */
typedef void* (*KX_LIST_FUN_NEW)(void* item);
/** Disposes of a stored item. */
typedef void (*KX_LIST_FUN_FREE)(void* storedItem);
/** 0 when storedItem matches key; for KxListAddAscend, <= 0 orders it first. */
typedef int (*KX_LIST_FUN_COMPARE)(const void* storedItem, const void* key);
/** Called for each item by KxListTravel; a non-zero result stops the walk. */
typedef int (*KX_LIST_FUN_TRAVEL)(void* storedItem, void* userData);

/** A list node, owned by its list. */
typedef struct KX_LIST_NODE {
    void* item;                /**< the stored item */
    struct KX_LIST_NODE* next; /**< next node, NULL at the end */
} KX_LIST_NODE;

/** The list record; visible for inspection, changed only through the functions. */
typedef struct KX_LIST {
    uint32_t count;                /**< number of nodes */
    KX_LIST_NODE* head;            /**< NULL when empty */
    KX_LIST_FUN_NEW fnNew;         /**< copies an item on insertion, or NULL */
    KX_LIST_FUN_FREE fnFree;       /**< frees a stored item, or NULL */
    KX_LIST_FUN_COMPARE fnCompare; /**< compares items for the searches, or NULL */
} KX_LIST;

/** Allocates an empty list with the three callbacks (each may be NULL). */
KX_API uint32_t KxListInit(KX_LIST** out, KX_LIST_FUN_NEW fnNew, KX_LIST_FUN_FREE fnFree,
                           KX_LIST_FUN_COMPARE fnCompare);
/** Disposes of every item (free callback), frees the nodes and the list. */
KX_API uint32_t KxListRelease(KX_LIST* list);
/** Replace one callback (NULL allowed). */
KX_API uint32_t KxListSetFunNew(KX_LIST* list, KX_LIST_FUN_NEW fnNew);
/** Replaces the free callback (NULL allowed). */
KX_API uint32_t KxListSetFunFree(KX_LIST* list, KX_LIST_FUN_FREE fnFree);
/** Replaces the compare callback (NULL allowed). */
KX_API uint32_t KxListSetFunCompare(KX_LIST* list, KX_LIST_FUN_COMPARE fnCompare);

/** Inserts at the head. KX_ERR_NO_MEMORY (also when the new callback refuses). */
KX_API uint32_t KxListAdd(KX_LIST* list, void* item);
/** Inserts at the tail. KX_ERR_NO_MEMORY (also when the new callback refuses). */
KX_API uint32_t KxListAddTail(KX_LIST* list, void* item);
/** Inserts after every stored item that compares <= 0 with item (at the head
 * without a compare callback). A NULL item is refused. */
KX_API uint32_t KxListAddAscend(KX_LIST* list, void* item);
/** The first stored item matching key into *out. KX_ERR_NOT_FOUND. */
KX_API uint32_t KxListFind(KX_LIST* list, const void* key, void** out);
/** Removes the first node matching key (its item disposed of). KX_ERR_NOT_FOUND. */
KX_API uint32_t KxListDelete(KX_LIST* list, const void* key);
/** Removes every node matching key by fnCompare (or else the list's); a NULL
 * key removes every node. Always KX_OK for a list. */
KX_API uint32_t KxListDeleteAll(KX_LIST* list, const void* key, KX_LIST_FUN_COMPARE fnCompare);
/** Replaces the first node matching item (item as the key) by a node for item
 * at the same position, or appends at the tail when none matches. On failure
 * the list is unchanged. */
KX_API uint32_t KxListUpdate(KX_LIST* list, void* item);
/** KxListUpdate(target, item) for each item of source in order; stops at the
 * first error and returns it. Merging a list into itself changes nothing. */
KX_API uint32_t KxListMerge(KX_LIST* source, KX_LIST* target);
/** Calls fn(item, userData) from the head; returns the first non-zero result, else 0. */
KX_API uint32_t KxListTravel(KX_LIST* list, KX_LIST_FUN_TRAVEL fn, void* userData);
/** The item after current (pointer identity), or the head item for a NULL
 * current; *out is NULL on failure. KX_ERR_END_OF_LIST, KX_ERR_NOT_FOUND. */
KX_API uint32_t KxListGetNext(KX_LIST* list, const void* current, void** out);
/** Draws a random 24-bit identifier, not 0 or 0xFFFFFF, that no stored item
 * begins with (items begin with a u32 whose low 24 bits are an identifier).
 * KX_ERR_FAIL when no free identifier turns up. */
KX_API uint32_t KxListGenNewId(KX_LIST* list, uint32_t* out);

KX_END_DECLS

#endif /* KXCOMMON_LIST_H */
