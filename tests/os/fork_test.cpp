// Handles shared with a child made by fork alone: named objects live while
// either process holds them, whichever closes first; unnamed events are
// shared with the child.
#include <kxcommon.h>

#include <cerrno>
#include <functional>
#include <string>

#include "os_test.h"

namespace {

class Fork : public kxt::NamedObjectTest {};

// A kind of named object: create (or open) by name, open an existing one
// (null when there is none), close.
struct Kind {
    const char* label;
    std::function<void*(const char*)> create;
    std::function<void*(const char*)> open;
    std::function<void(void*)> close;
};

const Kind kKinds[] = {
    {"mutex",
     [](const char* n) {
         void* h = nullptr;
         return KxMutexCreate(n, &h) == KX_OK ? h : nullptr;
     },
     [](const char* n) {
         void* h = nullptr;
         return KxMutexOpen(n, &h) == KX_OK ? h : nullptr;
     },
     [](void* h) { KxMutexDestroy(h); }},
    {"event",
     [](const char* n) {
         void* h = nullptr;
         const uint32_t rc = KxEventCreate(n, &h);
         return rc == KX_OK || rc == EEXIST ? h : nullptr;
     },
     [](const char* n) {
         void* h = nullptr;
         return KxEventOpen(n, &h) == KX_OK ? h : nullptr;
     },
     [](void* h) { KxEventClose(h); }},
    {"block",
     [](const char* n) -> void* {
         KX_SHARE_MEM* b = nullptr;
         return KxShareMemOpen(n, 16, &b) == KX_OK ? b : nullptr;
     },
     [](const char* n) -> void* {
         KX_SHARE_MEM* b = nullptr;
         return KxShareMemOpen(n, 0, &b) == KX_OK ? b : nullptr;
     },
     [](void* h) { KxShareMemClose(static_cast<KX_SHARE_MEM*>(h)); }},
};

TEST_F(Fork, ChildClosingItsCopyLeavesTheObject) {
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.label);
        const std::string n = name(k.label);
        void* h = k.create(n.c_str());
        ASSERT_NE(nullptr, h);
        kxt::Forked child([&](kxt::Forked&) {
            k.close(h);
            return 0;
        });
        ASSERT_EQ(0, child.wait());
        // The parent's handle still keeps the object under its name.
        void* again = k.open(n.c_str());
        EXPECT_NE(nullptr, again);
        if (again != nullptr) k.close(again);
        k.close(h);
        EXPECT_EQ(nullptr, k.open(n.c_str()));
    }
}

TEST_F(Fork, ParentClosingFirstLeavesTheObjectToTheChild) {
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.label);
        const std::string n = name(k.label);
        void* h = k.create(n.c_str());
        ASSERT_NE(nullptr, h);
        // The child does not touch its copy until the parent has closed.
        kxt::Forked child([&](kxt::Forked& f) {
            if (!f.await()) return 2;
            void* again = k.open(n.c_str());
            if (again == nullptr) return 1;
            k.close(again);
            k.close(h);
            return 0;
        });
        k.close(h);
        child.tell();
        EXPECT_EQ(0, child.wait());
        EXPECT_EQ(nullptr, k.open(n.c_str()));  // gone with the child's last handle
    }
}

TEST_F(Fork, ChildDoesNotOwnTheParentsMutex) {
    // The parent thread's ids are known to the library before the fork; the
    // child is another process and thread, and must be seen as one.
    void* m = nullptr;
    ASSERT_EQ(KX_OK, KxMutexCreate(name("owned").c_str(), &m));
    ASSERT_EQ(KX_OK, KxMutexWait(m, KX_INFINITE));
    kxt::Forked child([&](kxt::Forked& f) {
        if (KxMutexRelease(m) != EPERM) return 1;
        if (KxMutexWait(m, 0) != KX_ERR_WAIT_FAILED) return 2;
        f.tell();
        if (!f.await()) return 3;
        // Released by the parent: now the child can take it.
        if (KxMutexWait(m, 0) != KX_OK) return 4;
        if (KxMutexRelease(m) != KX_OK) return 5;
        KxMutexDestroy(m);
        return 0;
    });
    ASSERT_TRUE(child.await());
    EXPECT_EQ(KX_OK, KxMutexRelease(m));  // still the parent's to release
    child.tell();
    EXPECT_EQ(0, child.wait());
    EXPECT_EQ(KX_OK, KxMutexDestroy(m));
}

TEST_F(Fork, UnnamedEventReachesTheOtherProcess) {
    void* e = nullptr;
    ASSERT_EQ(KX_OK, KxEventCreate(nullptr, &e));
    {
        kxt::Forked setter([&](kxt::Forked&) { return KxEventSet(e) == KX_OK ? 0 : 1; });
        ASSERT_EQ(0, setter.wait());
        EXPECT_EQ(KX_OK, KxEventWait(e, 0));
    }
    ASSERT_EQ(KX_OK, KxEventReset(e));
    {
        // The generous timeout only keeps a broken build from hanging.
        kxt::Forked waiter([&](kxt::Forked& f) {
            f.tell();
            return KxEventWait(e, 10000) == KX_OK ? 0 : 1;
        });
        ASSERT_TRUE(waiter.await());
        EXPECT_EQ(KX_OK, KxEventSet(e));
        EXPECT_EQ(0, waiter.wait());
    }
    EXPECT_EQ(KX_OK, KxEventClose(e));
}

}  // namespace
