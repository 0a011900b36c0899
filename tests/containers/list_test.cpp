// The linked list: insertion orders, callbacks, lookup and removal,
// replacement, iteration and identifier draws.
#include <kxcommon.h>

#include <cstdlib>
#include <functional>
#include <set>
#include <vector>

#include "containers/list_id.h"
#include "testutil.h"

namespace {

// Items begin with a u32 identifier, as KxListGenNewId expects.
struct Item {
    // Only the low 24 bits count as the identifier when new ones are drawn; the top byte may hold
    // anything.
    uint32_t id;
    // What by_key compares. Items with the same key count as equal even when their identifiers
    // differ.
    int key;
    bool refuseCopy;  // the new-item callback refuses to copy this one
};

// Zero means a match for lookup, deletion and replacement; the sign gives the order for
// KxListAddAscend.
int by_key(const void* stored, const void* key) {
    return static_cast<const Item*>(stored)->key - static_cast<const Item*>(key)->key;
}

// Items disposed of by free_record, in order (the callbacks have no context).
std::vector<const void*> g_freed;
// Only records the address and frees nothing, because the items it is used with are local
// variables of the tests.
void free_record(void* stored) { g_freed.push_back(stored); }

// A copying pair of callbacks: copies live on the heap and are freed.
void* copy_item(void* item) {
    const auto* it = static_cast<const Item*>(item);
    // A null return is how the callback reports failure; the list functions turn it into
    // KX_ERR_NO_MEMORY.
    if (it->refuseCopy) return nullptr;
    return new Item(*it);
}
// Must only see items made by copy_item. Given one of the tests' local items, it would delete
// memory that did not come from new.
void free_copy(void* stored) { delete static_cast<Item*>(stored); }

// Owns a list for the length of a test.
struct List {
    KX_LIST* l = nullptr;
    explicit List(KX_LIST_FUN_NEW n = nullptr, KX_LIST_FUN_FREE f = nullptr,
                  KX_LIST_FUN_COMPARE c = nullptr) {
        EXPECT_EQ(KX_OK, KxListInit(&l, n, f, c));
        // The record is shared by all tests, and the release of an earlier list may have added to
        // it. Constructing a second List within a test therefore also wipes what the first one
        // recorded.
        g_freed.clear();
    }
    // Releasing runs the free callback on what is still stored, so g_freed can grow after a test's
    // last check.
    ~List() { KxListRelease(l); }
    // The stored items from the head.
    std::vector<void*> items() const {
        // Follows the nodes directly instead of calling KxListGetNext, so the checks do not depend
        // on the iteration function under test.
        std::vector<void*> out;
        for (const KX_LIST_NODE* n = l->head; n != nullptr; n = n->next) out.push_back(n->item);
        return out;
    }
    // Reads through each stored pointer, so it cannot be used on a list that holds a null item.
    std::vector<int> keys() const {
        std::vector<int> out;
        for (void* p : items()) out.push_back(static_cast<Item*>(p)->key);
        return out;
    }
};

TEST(List, AscendingOrderKeepsEqualKeysInArrivalOrder) {
    List list(nullptr, nullptr, by_key);
    // The keys arrive as 5, 3, 5, 9, 1 and must end as 1, 3, 5, 5, 9. The check compares
    // addresses, since keys could not tell the two fives apart.
    Item a{1, 5, false}, b{2, 3, false}, c{3, 5, false}, d{4, 9, false}, e{5, 1, false};
    for (Item* it : {&a, &b, &c, &d, &e}) ASSERT_EQ(KX_OK, KxListAddAscend(list.l, it));
    EXPECT_EQ((std::vector<void*>{&e, &b, &a, &c, &d}), list.items()) << "the second 5 follows the first";
    EXPECT_EQ(5u, list.l->count);
    // Ordered insertion refuses a null item, while KxListAdd stores one.
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxListAddAscend(list.l, nullptr));

    List unordered;  // without a compare callback every item goes to the head
    for (Item* it : {&a, &b, &c}) ASSERT_EQ(KX_OK, KxListAddAscend(unordered.l, it));
    EXPECT_EQ((std::vector<void*>{&c, &b, &a}), unordered.items());
}

TEST(List, HeadAndTailInsertion) {
    List list;
    Item a{1, 1, false}, b{2, 2, false}, c{3, 3, false};
    // The list grows as a, then b a, then b a c, then null b a c. The first tail insertion meets
    // an empty list and so has to set the head too.
    ASSERT_EQ(KX_OK, KxListAddTail(list.l, &a));
    ASSERT_EQ(KX_OK, KxListAdd(list.l, &b));
    ASSERT_EQ(KX_OK, KxListAddTail(list.l, &c));
    ASSERT_EQ(KX_OK, KxListAdd(list.l, nullptr));  // a null item is stored as it is
    EXPECT_EQ((std::vector<void*>{nullptr, &b, &a, &c}), list.items());
    EXPECT_EQ(4u, list.l->count);
}

TEST(List, CopiesAreMadeAndDisposedOfByTheCallbacks) {
    List list(copy_item, free_copy, by_key);
    Item a{1, 7, false}, refused{2, 8, true};
    ASSERT_EQ(KX_OK, KxListAdd(list.l, &a));
    // The list holds its own copy, so the caller's item may change or go away without affecting
    // it.
    ASSERT_NE(&a, list.items()[0]);
    EXPECT_EQ(7, list.keys()[0]);
    // A refused copy fails the insertion and leaves the list as it was.
    EXPECT_EQ(KX_ERR_NO_MEMORY, KxListAdd(list.l, &refused));
    EXPECT_EQ(KX_ERR_NO_MEMORY, KxListAddTail(list.l, &refused));
    EXPECT_EQ(KX_ERR_NO_MEMORY, KxListAddAscend(list.l, &refused));
    EXPECT_EQ(1u, list.l->count);
    EXPECT_EQ(std::vector<int>{7}, list.keys());
    // Release frees the copies (the leak checker of the sanitizer build sees it).
}

TEST(List, FindAndDelete) {
    Item a{1, 1, false}, b{2, 2, false}, b2{3, 2, false}, key{0, 2, false};
    List list(nullptr, free_record, by_key);
    // b and b2 share key 2, so the lookup and the deletion below have two candidates and must
    // settle on the one nearer the head.
    for (Item* it : {&a, &b, &b2}) KxListAddTail(list.l, it);
    void* found = nullptr;
    ASSERT_EQ(KX_OK, KxListFind(list.l, &key, &found));
    EXPECT_EQ(&b, found) << "the first match";
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxListFind(list.l, &key, nullptr));
    // Removes the first match only and passes the stored item, not the search key, to the free
    // callback.
    ASSERT_EQ(KX_OK, KxListDelete(list.l, &key));
    EXPECT_EQ(std::vector<const void*>{&b}, g_freed);
    EXPECT_EQ((std::vector<void*>{&a, &b2}), list.items());
    Item missing{0, 9, false};
    EXPECT_EQ(KX_ERR_NOT_FOUND, KxListFind(list.l, &missing, &found));
    EXPECT_EQ(KX_ERR_NOT_FOUND, KxListDelete(list.l, &missing));
    EXPECT_EQ(2u, list.l->count);

    // Without a compare callback only the pointer itself matches.
    List plain;
    KxListAddTail(plain.l, &a);
    // Same contents at another address, which is no match when pointers are compared.
    Item copyOfA = a;
    EXPECT_EQ(KX_ERR_NOT_FOUND, KxListFind(plain.l, &copyOfA, &found));
    ASSERT_EQ(KX_OK, KxListFind(plain.l, &a, &found));
    EXPECT_EQ(&a, found);
}

TEST(List, DeleteAll) {
    Item a{1, 1, false}, b{2, 2, false}, c{3, 2, false}, key{0, 2, false};
    {
        List list(nullptr, free_record, nullptr);
        for (Item* it : {&a, &b, &c}) KxListAddTail(list.l, it);
        // The given compare function, not the list's (which has none).
        EXPECT_EQ(KX_OK, KxListDeleteAll(list.l, &key, by_key));
        EXPECT_EQ(std::vector<void*>{&a}, list.items());
        EXPECT_EQ((std::vector<const void*>{&b, &c}), g_freed);
        // Pointer identity when neither is given.
        EXPECT_EQ(KX_OK, KxListDeleteAll(list.l, &key, nullptr));
        EXPECT_EQ(1u, list.l->count);
        EXPECT_EQ(KX_OK, KxListDeleteAll(list.l, &a, nullptr));
        EXPECT_EQ(0u, list.l->count);
    }
    // Constructing this list empties g_freed, so the three disposals counted below are its own: b
    // and c by key, then a when everything goes.
    List list(nullptr, free_record, by_key);
    for (Item* it : {&a, &b, &c}) KxListAddTail(list.l, it);
    EXPECT_EQ(KX_OK, KxListDeleteAll(list.l, &key, nullptr));  // the list's compare
    EXPECT_EQ(std::vector<void*>{&a}, list.items());
    EXPECT_EQ(KX_OK, KxListDeleteAll(list.l, nullptr, nullptr));  // everything
    EXPECT_EQ(nullptr, list.l->head);
    EXPECT_EQ(0u, list.l->count);
    EXPECT_EQ(3u, g_freed.size());
    // Deleting everything from an already empty list is no error.
    EXPECT_EQ(KX_OK, KxListDeleteAll(list.l, nullptr, nullptr));
}

TEST(List, UpdateReplacesInPlaceOrAppends) {
    Item a{1, 1, false}, b{2, 2, false}, c{3, 3, false}, newB{4, 2, false}, d{5, 4, false};
    List list(nullptr, free_record, by_key);
    ASSERT_EQ(KX_OK, KxListUpdate(list.l, &a));  // empty list: appended
    KxListAddTail(list.l, &b);
    KxListAddTail(list.l, &c);
    // newB has key 2 like b, so it takes over that position and b goes to the free callback. The
    // count stays at 3.
    ASSERT_EQ(KX_OK, KxListUpdate(list.l, &newB));
    EXPECT_EQ((std::vector<void*>{&a, &newB, &c}), list.items()) << "takes the old item's position";
    EXPECT_EQ(std::vector<const void*>{&b}, g_freed);
    EXPECT_EQ(3u, list.l->count);
    // No stored item has key 4, so d goes to the tail.
    ASSERT_EQ(KX_OK, KxListUpdate(list.l, &d));
    EXPECT_EQ((std::vector<void*>{&a, &newB, &c, &d}), list.items());
    // An item updated with itself stays stored and is not disposed of.
    g_freed.clear();
    c.id = 33;
    // The item found is the very one passed in. Handing it to the free callback would leave the
    // list holding a disposed item.
    ASSERT_EQ(KX_OK, KxListUpdate(list.l, &c));
    EXPECT_TRUE(g_freed.empty());
    EXPECT_EQ((std::vector<void*>{&a, &newB, &c, &d}), list.items());
    EXPECT_EQ(4u, list.l->count);
}

TEST(List, FailedUpdateLeavesTheListAsItWas) {
    List list(copy_item, free_copy, by_key);
    Item a{1, 1, false}, b{2, 2, false}, refusedB{3, 2, true};
    KxListAddTail(list.l, &a);
    KxListAddTail(list.l, &b);
    const std::vector<void*> before = list.items();
    // The copy has to be made before the old item is disposed of. In the other order a refused
    // copy would leave the position with nothing valid to store.
    EXPECT_EQ(KX_ERR_NO_MEMORY, KxListUpdate(list.l, &refusedB));
    EXPECT_EQ(before, list.items());
    // The identifier 2 shows that the copy of b is still there; refusedB has the same key but
    // identifier 3.
    EXPECT_EQ(2u, static_cast<Item*>(list.items()[1])->id);
    ASSERT_EQ(KX_OK, KxListUpdate(list.l, &a));  // a fresh copy replaces the old one
    // The addresses must differ because the new copy is made while the old one is still allocated.
    EXPECT_NE(before[0], list.items()[0]);
}

TEST(List, Merge) {
    Item a{1, 1, false}, b{2, 2, false}, b2{3, 2, false}, c{4, 3, false}, d{5, 4, false};
    List source(nullptr, nullptr, by_key), target(nullptr, nullptr, by_key);
    for (Item* it : {&b2, &c, &d}) KxListAddTail(source.l, it);
    for (Item* it : {&a, &b}) KxListAddTail(target.l, it);
    // The source comes first, the target second. Each source item acts like an update of the
    // target: b2 replaces b because both have key 2, while c and d find no match and are appended.
    ASSERT_EQ(KX_OK, KxListMerge(source.l, target.l));
    EXPECT_EQ((std::vector<void*>{&a, &b2, &c, &d}), target.items());
    EXPECT_EQ((std::vector<void*>{&b2, &c, &d}), source.items()) << "the source is not changed";

    // A list merged into itself stays as it is.
    ASSERT_EQ(KX_OK, KxListMerge(target.l, target.l));
    EXPECT_EQ((std::vector<void*>{&a, &b2, &c, &d}), target.items());

    // The first failure stops the merge and is returned.
    List copies(copy_item, free_copy, by_key);
    Item x{6, 10, false}, refused{7, 11, true}, y{8, 12, false};
    List from;
    // This list has no new-item callback, so it can hold the refused item as a plain pointer; the
    // refusal comes only when copies tries to take it.
    for (Item* it : {&x, &refused, &y}) KxListAddTail(from.l, it);
    EXPECT_EQ(KX_ERR_NO_MEMORY, KxListMerge(from.l, copies.l));
    // x was copied before the failure and stays, and y is not reached. A failed merge is not
    // rolled back.
    EXPECT_EQ(std::vector<int>{10}, copies.keys());
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxListMerge(nullptr, copies.l));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxListMerge(from.l, nullptr));
}

TEST(List, Travel) {
    Item a{1, 1, false}, b{2, 2, false}, c{3, 3, false};
    List list;
    for (Item* it : {&a, &b, &c}) KxListAddTail(list.l, it);
    struct Walk {
        std::vector<int> seen;
        // The key at which the visitor returns nonzero and so ends the walk.
        int stopAt;
    };
    // It captures nothing, so it converts to a plain function pointer; its state comes in through
    // the user argument.
    auto visit = [](void* item, void* user) -> int {
        auto* w = static_cast<Walk*>(user);
        const int key = static_cast<Item*>(item)->key;
        w->seen.push_back(key);
        return key == w->stopAt ? 100 + key : 0;
    };
    // No item has key -1, so this walk reaches the end and returns 0.
    Walk all{{}, -1};
    EXPECT_EQ(0u, KxListTravel(list.l, visit, &all));
    EXPECT_EQ((std::vector<int>{1, 2, 3}), all.seen);
    Walk part{{}, 2};
    // The visitor's nonzero result ends the walk and is handed back unchanged: 100 + 2 = 102, with
    // the third item unvisited.
    EXPECT_EQ(102u, KxListTravel(list.l, visit, &part));
    EXPECT_EQ((std::vector<int>{1, 2}), part.seen);
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxListTravel(list.l, nullptr, nullptr));
}

TEST(List, GetNext) {
    Item a{1, 1, false}, b{2, 2, false}, stranger{3, 3, false};
    // Starts out non-null so that the checks can see it being cleared.
    void* out = &stranger;
    List list;
    EXPECT_EQ(KX_ERR_END_OF_LIST, KxListGetNext(list.l, nullptr, &out));
    EXPECT_EQ(nullptr, out);
    KxListAddTail(list.l, &a);
    // A null current item asks for the first one.
    ASSERT_EQ(KX_OK, KxListGetNext(list.l, nullptr, &out));
    EXPECT_EQ(&a, out);
    EXPECT_EQ(KX_ERR_END_OF_LIST, KxListGetNext(list.l, &a, &out));
    EXPECT_EQ(nullptr, out);
    out = &a;
    // An item that is not in the list gives a different error from reaching the end, and the
    // output is cleared in both cases.
    EXPECT_EQ(KX_ERR_NOT_FOUND, KxListGetNext(list.l, &stranger, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxListGetNext(list.l, nullptr, nullptr));

    // A full walk; the compare callback plays no part.
    KxListAddTail(list.l, &b);
    KxListSetFunCompare(list.l, by_key);
    std::vector<void*> walked;
    // cur is both the item to go on from and the output. That works because its value is passed
    // before the call overwrites it.
    for (void* cur = nullptr; KxListGetNext(list.l, cur, &cur) == KX_OK;) walked.push_back(cur);
    EXPECT_EQ((std::vector<void*>{&a, &b}), walked);
}

TEST(List, CallbacksCanBeReplaced) {
    List list;
    Item a{1, 1, false}, key{0, 1, false};
    KxListAddTail(list.l, &a);
    void* found = nullptr;
    EXPECT_EQ(KX_ERR_NOT_FOUND, KxListFind(list.l, &key, &found));
    ASSERT_EQ(KX_OK, KxListSetFunCompare(list.l, by_key));
    EXPECT_EQ(KX_OK, KxListFind(list.l, &key, &found));
    // A callback set now also applies to items stored earlier: the deletion below passes a to
    // free_record.
    ASSERT_EQ(KX_OK, KxListSetFunFree(list.l, free_record));
    // Takes effect for later insertions only; a is still stored as the caller's pointer.
    ASSERT_EQ(KX_OK, KxListSetFunNew(list.l, copy_item));
    EXPECT_EQ(KX_OK, KxListDelete(list.l, &key));
    EXPECT_EQ(std::vector<const void*>{&a}, g_freed);
    // Must come after a has left the list and before a copy enters it. free_copy would otherwise
    // delete a local variable, and free_record would leak the copy.
    ASSERT_EQ(KX_OK, KxListSetFunFree(list.l, free_copy));
    ASSERT_EQ(KX_OK, KxListAdd(list.l, &a));
    EXPECT_NE(&a, list.items()[0]);
}

TEST(List, ReleaseDisposesOfEveryItem) {
    Item a{1, 1, false}, b{2, 2, false};
    KX_LIST* l = nullptr;
    // Made without the List helper, whose destructor would release the list a second time.
    ASSERT_EQ(KX_OK, KxListInit(&l, nullptr, free_record, nullptr));
    // Done by hand here because the List constructor, which otherwise empties the record, is not
    // used.
    g_freed.clear();
    KxListAddTail(l, &a);
    KxListAddTail(l, &b);
    EXPECT_EQ(KX_OK, KxListRelease(l));
    // The items are disposed of from head to tail.
    EXPECT_EQ((std::vector<const void*>{&a, &b}), g_freed);
}

TEST(List, NullListIsRefused) {
    Item a{1, 1, false};
    void* out = nullptr;
    uint32_t id = 0;
    // Every entry calls one function with a null list and otherwise harmless arguments, so that
    // the list is what gets refused. For KxListInit it is the output pointer that is null.
    const std::vector<std::function<uint32_t()>> calls = {
        [&] { return KxListRelease(nullptr); },
        [&] { return KxListSetFunNew(nullptr, nullptr); },
        [&] { return KxListSetFunFree(nullptr, nullptr); },
        [&] { return KxListSetFunCompare(nullptr, nullptr); },
        [&] { return KxListAdd(nullptr, &a); },
        [&] { return KxListAddTail(nullptr, &a); },
        [&] { return KxListAddAscend(nullptr, &a); },
        [&] { return KxListFind(nullptr, &a, &out); },
        [&] { return KxListDelete(nullptr, &a); },
        [&] { return KxListDeleteAll(nullptr, nullptr, nullptr); },
        [&] { return KxListUpdate(nullptr, &a); },
        [&] {
            return KxListTravel(
                nullptr, [](void*, void*) { return 0; }, nullptr);
        },
        [&] { return KxListGetNext(nullptr, nullptr, &out); },
        [&] { return KxListGenNewId(nullptr, &id); },
        [&] { return KxListInit(nullptr, nullptr, nullptr, nullptr); },
    };
    // The index in the message tells which entry failed, since the calls share this one line.
    for (size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(KX_ERR_INVALID_PARAMETER, calls[i]()) << "call " << i;
    List list;
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxListGenNewId(list.l, nullptr));
}

TEST(ListId, DrawsAreUnusedAndNeverReserved) {
    // Items start with identifiers; a null item carries none.
    std::vector<Item> items(50);
    List list;
    // The list keeps pointers into this vector, so it has its full size from the start; growing it
    // later would move the items.
    for (uint32_t i = 0; i < items.size(); ++i) {
        items[i] = {0xAB000000u | (i + 1), 0, false};  // the top byte is not part of it
        KxListAddTail(list.l, &items[i]);
    }
    // The search for used identifiers has to pass over this item, as there is nothing to read
    // behind it.
    KxListAdd(list.l, nullptr);
    std::vector<Item> fresh(300);
    std::set<uint32_t> seen;
    // Masked to 24 bits, 0xAB000001 to 0xAB000032 are the identifiers 1 to 50, so none of these
    // may be drawn.
    for (uint32_t i = 1; i <= 50; ++i) seen.insert(i);
    for (Item& it : fresh) {
        uint32_t id = 0;
        ASSERT_EQ(KX_OK, KxListGenNewId(list.l, &id));
        // Valid identifiers run from 1 to 0xFFFFFE; 0 and 0xFFFFFF are excluded.
        EXPECT_NE(0u, id);
        EXPECT_GE(0xFFFFFEu, id);
        EXPECT_TRUE(seen.insert(id).second) << "identifier already used: " << id;
        it = {id, 0, false};
        // A draw does not reserve its identifier. It counts as used only once an item carrying it
        // is in the list, so the item is added before the next draw.
        KxListAddTail(list.l, &it);
    }
}

// Hands out a fixed sequence of draws, then 0 forever.
struct Script {
    std::vector<uint32_t> draws;
    size_t next = 0;
    // A static function, so that it can be passed as a plain callback; the script itself arrives
    // as ctx.
    static uint32_t draw(void* ctx) {
        auto* s = static_cast<Script*>(ctx);
        // next goes on counting after the script has run out, so it always equals the total number
        // of draws made.
        return s->next < s->draws.size() ? s->draws[s->next++] : (++s->next, 0);
    }
};

TEST(ListId, RejectedDrawsAndGivingUp) {
    // Its identifier is 0x123456, without the top byte 0x55.
    Item used{0x55123456, 0, false};
    List list;
    KxListAddTail(list.l, &used);
    // The low 24 bits are 0, 0xFFFFFF twice, 0x123456 twice and then 0x123457, so five draws are
    // rejected and the sixth is taken.
    Script s{{0x12000000, 0xFFFFFFFF, 0x77FFFFFF, 0x00123456, 0x99123456, 0x01123457}};
    uint32_t id = 0;
    ASSERT_EQ(KX_OK, kx::list::gen_new_id(list.l, &id, Script::draw, &s));
    EXPECT_EQ(0x123457u, id) << "0, 0xFFFFFF and the used identifier are drawn again";
    EXPECT_EQ(6u, s.next);

    // An empty script yields only 0, which is not a valid identifier, so each draw is rejected
    // until the limit ends the attempt.
    Script never{};
    id = 0xDEAD;
    EXPECT_EQ(KX_ERR_FAIL, kx::list::gen_new_id(list.l, &id, Script::draw, &never));
    EXPECT_EQ(kx::list::kMaxIdDraws + 1, never.next);
    // The output is not touched on failure, as the value set beforehand shows.
    EXPECT_EQ(0xDEADu, id);
}

}  // namespace
