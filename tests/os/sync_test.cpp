// Named and private mutexes and events within one process; object names.
#include <kxcommon.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <set>
#include <string>
#include <thread>

#include "os/names.h"
#include "os/segment.h"
#include "os_test.h"

namespace {

using kx::os::ObjectKind;

// Runs fn on another thread and waits for it.
template <class Fn>
void on_other_thread(Fn fn) {
    // Joining before the return lets fn capture locals by reference and the caller read them at
    // once. It also means the thread has ended, so a mutex it did not release has lost its owner.
    std::thread(fn).join();
}

// A thread that takes a mutex and keeps it until released.
class Holder {
public:
    // The constructor returns only after the wait on the new thread has returned, so a test can
    // rely on the mutex being taken. rc_ is written before held_ is stored, which makes it visible
    // to whoever has seen held_ as true.
    explicit Holder(void* mutex)
        : thread_([this, mutex] {
              rc_ = KxMutexWait(mutex, KX_INFINITE);
              held_.store(true);
              while (!release_.load()) KxOsSleep(1);
              // Released here and not in the destructor, because a mutex can be released only by
              // the thread that owns it.
              KxMutexRelease(mutex);
          }) {
        while (!held_.load()) KxOsSleep(1);
    }
    ~Holder() {
        release_.store(true);
        thread_.join();
    }
    uint32_t rc() const { return rc_; }

private:
    std::atomic<bool> held_{false}, release_{false};
    uint32_t rc_ = 0;
    // Declared last because members are initialised in order and the thread uses the flags and rc_
    // as soon as it starts.
    std::thread thread_;
};

class Sync : public kxt::NamedObjectTest {};

TEST_F(Sync, PrivateMutexIsRecursiveAndOwned) {
    void* m = nullptr;
    ASSERT_EQ(KX_OK, KxMutexCreate(nullptr, &m));
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(KX_OK, KxMutexWait(m, KX_INFINITE));
    // Adds a second level of ownership, which needs its own release below.
    EXPECT_EQ(KX_OK, KxMutexWait(m, 0));  // recursive
    uint32_t other = 0;
    on_other_thread([&] { other = KxMutexRelease(m); });
    EXPECT_EQ(static_cast<uint32_t>(EPERM), other);  // not the owner
    on_other_thread([&] { other = KxMutexWait(m, 0); });
    EXPECT_EQ(KX_ERR_WAIT_FAILED, other);
    on_other_thread([&] { other = KxMutexWait(m, 30); });
    EXPECT_EQ(KX_ERR_WAIT_FAILED, other);  // a timeout is a failed wait
    EXPECT_EQ(KX_OK, KxMutexRelease(m));
    EXPECT_EQ(KX_OK, KxMutexRelease(m));
    // Two releases balanced the two waits, so the third comes from a thread that owns nothing.
    EXPECT_EQ(static_cast<uint32_t>(EPERM), KxMutexRelease(m));
    // Another thread getting the mutex without waiting shows that it is really free, not merely
    // reported as released.
    on_other_thread([&] {
        other = KxMutexWait(m, 0);
        KxMutexRelease(m);
    });
    EXPECT_EQ(KX_OK, other);
    EXPECT_EQ(KX_OK, KxMutexDestroy(m));

    ASSERT_EQ(KX_OK, KxMutexCreate("", &m));  // empty name: private too
    EXPECT_EQ(KX_OK, KxMutexDestroy(m));
}

TEST_F(Sync, MutexWhoseOwnerThreadEndedIsAcquired) {
    void* m = nullptr;
    ASSERT_EQ(KX_OK, KxMutexCreate(name("abandoned").c_str(), &m));
    // The thread ends without releasing, which leaves the mutex abandoned.
    on_other_thread([&] { EXPECT_EQ(KX_OK, KxMutexWait(m, KX_INFINITE)); });
    // The wait reports plain KX_OK, so the caller gets no sign that the previous owner never
    // released.
    EXPECT_EQ(KX_OK, KxMutexWait(m, 0));
    EXPECT_EQ(KX_OK, KxMutexRelease(m));
    EXPECT_EQ(KX_OK, KxMutexDestroy(m));
}

TEST_F(Sync, NamedMutexIsSharedByName) {
    void* a = nullptr;
    void* b = nullptr;
    const std::string n = name("shared");
    ASSERT_EQ(KX_OK, KxMutexCreate(n.c_str(), &a));
    ASSERT_EQ(KX_OK, KxMutexOpen(n.c_str(), &b));
    void* c = nullptr;
    ASSERT_EQ(KX_OK, KxMutexCreate(n.c_str(), &c));  // opens the existing one
    {
        // The inner scope ends the holder, and with it the ownership, before b is waited on below.
        Holder h(a);
        EXPECT_EQ(KX_ERR_WAIT_FAILED, KxMutexWait(b, 0));
        EXPECT_EQ(KX_ERR_WAIT_FAILED, KxMutexWait(c, 0));
    }
    EXPECT_EQ(KX_OK, KxMutexWait(b, 0));
    // Taken through b and released through c: both handles lead to the same mutex, and the thread
    // is its owner.
    EXPECT_EQ(KX_OK, KxMutexRelease(c));  // ownership is per thread, not per handle
    EXPECT_EQ(KX_OK, KxMutexDestroy(a));
    EXPECT_EQ(KX_OK, KxMutexDestroy(b));
    EXPECT_EQ(KX_OK, KxMutexDestroy(c));
    // Gone with its last handle.
    void* d = reinterpret_cast<void*>(1);
    EXPECT_EQ(KX_ERR_OPEN_FAILED, KxMutexOpen(n.c_str(), &d));
    EXPECT_EQ(nullptr, d);
}

TEST_F(Sync, DestroyGivesBackTheCallersLevels) {
    const std::string n = name("destroy-owned");
    void* a = nullptr;
    void* b = nullptr;
    ASSERT_EQ(KX_OK, KxMutexCreate(n.c_str(), &a));
    ASSERT_EQ(KX_OK, KxMutexCreate(n.c_str(), &b));
    ASSERT_EQ(KX_OK, KxMutexWait(a, KX_INFINITE));
    ASSERT_EQ(KX_OK, KxMutexWait(a, KX_INFINITE));
    // Destroying one handle must undo both levels taken through it. The mutex itself lives on
    // through b, so a level left behind would make the other thread's wait fail.
    EXPECT_EQ(KX_OK, KxMutexDestroy(a));
    uint32_t other = 0;
    on_other_thread([&] {
        other = KxMutexWait(b, 0);
        KxMutexRelease(b);
    });
    EXPECT_EQ(KX_OK, other);
    EXPECT_EQ(KX_OK, KxMutexDestroy(b));
}

TEST_F(Sync, MutexArguments) {
    void* m = nullptr;
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxMutexCreate("x", nullptr));
    // Opening needs a name. Creating accepts null or empty and then makes a private mutex, which
    // no one could open by name.
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxMutexOpen(nullptr, &m));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxMutexOpen("", &m));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxMutexOpen("x", nullptr));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxMutexWait(nullptr, 0));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxMutexRelease(nullptr));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxMutexDestroy(nullptr));
    m = reinterpret_cast<void*>(1);
    EXPECT_EQ(KX_ERR_OPEN_FAILED, KxMutexOpen(name("never").c_str(), &m));
    EXPECT_EQ(nullptr, m);
    // A handle of another kind is refused.
    void* e = nullptr;
    ASSERT_EQ(KX_OK, KxEventCreate(nullptr, &e));
    // The wait folds the wrong kind into its general failure code, while release and destroy
    // report EBADF. The refused destroy leaves the event intact, so it can still be closed as an
    // event.
    EXPECT_EQ(KX_ERR_WAIT_FAILED, KxMutexWait(e, 0));
    EXPECT_EQ(static_cast<uint32_t>(EBADF), KxMutexRelease(e));
    EXPECT_EQ(static_cast<uint32_t>(EBADF), KxMutexDestroy(e));
    EXPECT_EQ(KX_OK, KxEventClose(e));
}

TEST_F(Sync, TimeoutZeroOnAnObjectHeldElsewhere) {
    // A mutex owned by another thread fails the wait; an unset event times out.
    void* m = nullptr;
    void* e = nullptr;
    ASSERT_EQ(KX_OK, KxMutexCreate(name("m").c_str(), &m));
    ASSERT_EQ(KX_OK, KxEventCreate(name("e").c_str(), &e));
    {
        // The holder must end before the mutex is destroyed below, since its thread still uses the
        // handle.
        Holder h(m);
        EXPECT_EQ(KX_ERR_WAIT_FAILED, KxMutexWait(m, 0));
        EXPECT_EQ(KX_ERR_TIMEOUT, KxEventWait(e, 0));
        EXPECT_EQ(KX_ERR_TIMEOUT, KxEventWait(e, 20));
    }
    EXPECT_EQ(KX_OK, KxEventClose(e));
    EXPECT_EQ(KX_OK, KxMutexDestroy(m));
}

TEST_F(Sync, EventCreateReportsAnExistingEvent) {
    const std::string n = name("event");
    void* a = nullptr;
    void* b = nullptr;
    EXPECT_EQ(KX_OK, KxEventCreate(n.c_str(), &a));
    // EEXIST is a report and not a failure here: b is a usable handle and has to be closed like
    // any other.
    EXPECT_EQ(static_cast<uint32_t>(EEXIST), KxEventCreate(n.c_str(), &b));
    ASSERT_NE(nullptr, b);  // a valid handle to the same event
    // Set through one handle and seen through the other, which proves that both reach one event.
    EXPECT_EQ(KX_OK, KxEventSet(a));
    EXPECT_EQ(KX_OK, KxEventWait(b, 0));
    EXPECT_EQ(KX_OK, KxEventClose(a));
    EXPECT_EQ(KX_OK, KxEventClose(b));
    void* c = reinterpret_cast<void*>(1);
    EXPECT_EQ(static_cast<uint32_t>(ENOENT), KxEventOpen(n.c_str(), &c));
    EXPECT_EQ(nullptr, c);
}

TEST_F(Sync, ManualResetEvent) {
    void* e = nullptr;
    ASSERT_EQ(KX_OK, KxEventCreate(nullptr, &e));
    EXPECT_EQ(KX_ERR_TIMEOUT, KxEventWait(e, 0));
    EXPECT_EQ(KX_OK, KxEventSet(e));
    // The event is a state and not a counter, so a second set adds nothing and the single reset
    // below clears it.
    EXPECT_EQ(KX_OK, KxEventSet(e));
    EXPECT_EQ(KX_OK, KxEventWait(e, 0));
    EXPECT_EQ(KX_OK, KxEventWait(e, KX_INFINITE));  // stays set
    EXPECT_EQ(KX_OK, KxEventReset(e));
    EXPECT_EQ(KX_ERR_TIMEOUT, KxEventWait(e, 10));

    // Set releases every waiter.
    std::atomic<int> woken{0};
    // The comparison adds 1 for a successful wait and 0 otherwise, so the total of 2 means that
    // both waiters were released.
    std::thread w1([&] { woken += KxEventWait(e, KX_INFINITE) == KX_OK; });
    std::thread w2([&] { woken += KxEventWait(e, KX_INFINITE) == KX_OK; });
    // Gives both threads time to block. A late one still passes, because the event stays set, so
    // the result does not depend on the timing.
    KxOsSleep(20);
    EXPECT_EQ(KX_OK, KxEventSet(e));
    w1.join();
    w2.join();
    EXPECT_EQ(2, woken.load());
    EXPECT_EQ(KX_OK, KxEventClose(e));
}

TEST_F(Sync, EventArguments) {
    void* e = nullptr;
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxEventCreate("x", nullptr));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxEventOpen(nullptr, &e));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxEventOpen("", &e));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxEventOpen("x", nullptr));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxEventWait(nullptr, 0));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxEventSet(nullptr));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxEventReset(nullptr));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxEventClose(nullptr));
    void* m = nullptr;
    ASSERT_EQ(KX_OK, KxMutexCreate(nullptr, &m));
    EXPECT_EQ(static_cast<uint32_t>(EBADF), KxEventSet(m));
    // Unlike a mutex wait on an event, an event wait on a mutex names the wrong kind with EBADF.
    EXPECT_EQ(static_cast<uint32_t>(EBADF), KxEventWait(m, 0));
    EXPECT_EQ(static_cast<uint32_t>(EBADF), KxEventClose(m));
    EXPECT_EQ(KX_OK, KxMutexDestroy(m));
}

TEST_F(Sync, SeparatorsInNamesAreKeptApart) {
    // "/" and "\" are escaped, so none of these names meet.
    const std::string names[] = {name("a/b"), name("a\\b"),  name("a%2Fb"), name("a%5Cb"),
                                 name("a~b"), name("a%7Eb"), name("/"),     name("\\")};
    void* handles[std::size(names)] = {};
    // KX_OK for each name already shows that no two meet, since a name in use would give EEXIST.
    for (size_t i = 0; i < std::size(names); ++i)
        ASSERT_EQ(KX_OK, KxEventCreate(names[i].c_str(), &handles[i])) << names[i];
    for (size_t i = 0; i < std::size(names); ++i) {
        SCOPED_TRACE(names[i]);
        void* again = nullptr;
        EXPECT_EQ(static_cast<uint32_t>(EEXIST), KxEventCreate(names[i].c_str(), &again));
        // Events are set in index order, so the following one can be set already only if it shares
        // an object with an earlier one.
        EXPECT_EQ(KX_OK, KxEventSet(handles[i]));
        // Only its own event is set: the next one is still clear.
        if (i + 1 < std::size(names)) {
            EXPECT_EQ(KX_ERR_TIMEOUT, KxEventWait(handles[i + 1], 0));
        }
        KxEventClose(again);
    }
    for (void* h : handles) KxEventClose(h);
}

TEST_F(Sync, LongNamesAreCutToTheirBuffer) {
    // Mutex names are cut to 259 characters, event names to 255.
    const std::string fixed_mutex = std::string(kx::os::kNamespaceAlias) + "\\Mutex";
    // The stem fills a mutex name to exactly 259 characters, so whatever follows it is cut off.
    // With the 52-character prefix that the ObjectNames test expects, that leaves 207 for the
    // stem.
    const std::string base = name("long");
    const std::string stem = base + std::string(259 - fixed_mutex.size() - base.size(), 'x');
    void* a = nullptr;
    void* b = nullptr;
    ASSERT_EQ(KX_OK, KxMutexCreate((stem + "tail-one").c_str(), &a));
    EXPECT_EQ(KX_OK, KxMutexOpen((stem + "tail-two").c_str(), &b));  // the same object
    KxMutexDestroy(b);
    // One character less gives a full name of 258, which is a different object and does not exist.
    EXPECT_EQ(KX_ERR_OPEN_FAILED, KxMutexOpen(stem.substr(0, stem.size() - 1).c_str(), &b));
    KxMutexDestroy(a);

    // "\Event" is as long as "\Mutex", so the limit of 255 instead of 259 simply takes 4
    // characters off the stem.
    const std::string estem = stem.substr(0, stem.size() - 4);
    void* e = nullptr;
    void* f = nullptr;
    ASSERT_EQ(KX_OK, KxEventCreate((estem + "one").c_str(), &e));
    EXPECT_EQ(static_cast<uint32_t>(EEXIST), KxEventCreate((estem + "two").c_str(), &f));
    KxEventClose(f);
    KxEventClose(e);
}

TEST_F(Sync, NamesBeyondTheSystemLimitStayDistinct) {
    // Escaping makes these longer than a shared-memory name may be.
    const std::string names[] = {name(std::string(150, '/')), name(std::string(150, '\\')),
                                 name(std::string(149, '/') + "\\")};
    // An escaped "/" takes three characters ("%2F"), so 150 of them need 450. The first and third
    // names differ only in their last character, so plain cutting would make them one.
    void* handles[3] = {};
    for (int i = 0; i < 3; ++i) ASSERT_EQ(KX_OK, KxEventCreate(names[i].c_str(), &handles[i]));
    for (int i = 0; i < 3; ++i) {
        void* again = nullptr;
        EXPECT_EQ(static_cast<uint32_t>(EEXIST), KxEventCreate(names[i].c_str(), &again));
        KxEventClose(again);
    }
    for (void* h : handles) KxEventClose(h);
}

TEST_F(Sync, ObjectsAreOnlyForTheirUser) {
    void* m = nullptr;
    const std::string n = name("mode");
    ASSERT_EQ(KX_OK, KxMutexCreate(n.c_str(), &m));
    // On Linux a POSIX shared-memory object appears as a file below /dev/shm, and shm_name
    // supplies the "/" between the two.
    const std::string file = "/dev/shm" + kx::os::shm_name(kx::os::object_name(ObjectKind::Mutex, n.c_str()));
    struct stat st {};
    ASSERT_EQ(0, stat(file.c_str(), &st)) << file;
    // The mask 07777 also covers the set-id and sticky bits, so those must be clear too.
    EXPECT_EQ(0600u, st.st_mode & 07777);
    EXPECT_EQ(geteuid(), st.st_uid);
    KxMutexDestroy(m);
}

TEST_F(Sync, SegmentOfAnotherLayoutIsReplacedWhenUnused) {
    const std::string n = name("foreign");
    const std::string shm = kx::os::shm_name(kx::os::object_name(ObjectKind::Mutex, n.c_str()));
    // O_EXCL makes sure that the segment is the test's own and not one left from elsewhere.
    int fd = shm_open(shm.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(3, write(fd, "bad", 3));
    // Someone holds it: refused.
    struct flock fl {};
    // A shared lock on the first byte plays the part of a live user. It is an
    // open-file-description lock, so it conflicts with the library's own descriptor even within
    // this process, which a classic record lock would not do. The zeroed struct also provides the
    // l_pid of 0 that this kind requires.
    fl.l_type = F_RDLCK;
    fl.l_len = 1;
    ASSERT_EQ(0, fcntl(fd, F_OFD_SETLK, &fl));
    void* m = nullptr;
    // Creating names the unsuitable layout with EPROTO, while opening gives its general failure
    // code.
    EXPECT_EQ(static_cast<uint32_t>(EPROTO), KxMutexCreate(n.c_str(), &m));
    EXPECT_EQ(KX_ERR_OPEN_FAILED, KxMutexOpen(n.c_str(), &m));
    // Closes the only descriptor of that open file, which drops the lock; the segment itself stays
    // behind without a user.
    close(fd);
    // No one holds it: replaced by a new mutex.
    ASSERT_EQ(KX_OK, KxMutexCreate(n.c_str(), &m));
    EXPECT_EQ(KX_OK, KxMutexWait(m, 0));
    EXPECT_EQ(KX_OK, KxMutexRelease(m));
    EXPECT_EQ(KX_OK, KxMutexDestroy(m));
}

// Threads race to create (even ones) or open (odd ones) the event n: one
// creator makes it, every other thread gets a handle to that one new object
// or, opening too early, ENOENT. With `orphan`, a crashed process left an
// event of that name set, which no thread may get.
void race_to_create(const std::string& n, bool orphan) {
    if (orphan) {
        // The child leaves through _exit without closing its handle, so the event stays behind,
        // set and with no process holding it.
        kxt::Forked creator([&](kxt::Forked&) {
            void* e = nullptr;
            return KxEventCreate(n.c_str(), &e) == KX_OK && KxEventSet(e) == KX_OK ? 0 : 1;
        });
        // The wait reaps the child, so it has surely gone before the race begins.
        ASSERT_EQ(0, creator.wait());
    }
    constexpr int kThreads = 8;
    void* handles[kThreads] = {};
    uint32_t rcs[kThreads] = {};
    // Holds the threads back until all have been started, so that their calls overlap as much as
    // possible.
    std::atomic<bool> go{false};
    std::thread threads[kThreads];
    for (int i = 0; i < kThreads; ++i)
        threads[i] = std::thread([&, i] {
            while (!go.load()) {
            }
            // Each thread writes only its own slots, and the joins below make the results visible,
            // so the arrays need no lock.
            rcs[i] = i % 2 == 0 ? KxEventCreate(n.c_str(), &handles[i]) : KxEventOpen(n.c_str(), &handles[i]);
        });
    go.store(true);
    for (auto& t : threads) t.join();
    int fresh = 0;
    for (int i = 0; i < kThreads; ++i) {
        if (i % 2 == 0) {
            EXPECT_TRUE(rcs[i] == KX_OK || rcs[i] == EEXIST) << rcs[i];
            // KX_OK from a creator means that it made the object; over an orphan, this shows that
            // the old event was replaced and not adopted.
            fresh += rcs[i] == KX_OK;
        } else {
            EXPECT_TRUE(rcs[i] == KX_OK || rcs[i] == ENOENT) << rcs[i];
        }
        if (handles[i] != nullptr) {
            // These checks must come before the set below. The orphan was left set, so a thread
            // that had got hold of it would see KX_OK here instead of a timeout.
            EXPECT_EQ(KX_ERR_TIMEOUT, KxEventWait(handles[i], 0));
        }
    }
    EXPECT_EQ(1, fresh);
    // Slot 0 belongs to a creator, which gets a handle with KX_OK as well as with EEXIST. Setting
    // that one event must reach every other handle; a thread with a separate object would time out
    // below.
    KxEventSet(handles[0]);
    for (void* h : handles) {
        // An opener that came too early has ENOENT and no handle.
        if (h == nullptr) continue;
        EXPECT_EQ(KX_OK, KxEventWait(h, 0));
        KxEventClose(h);
    }
}

TEST_F(Sync, ConcurrentCreatorsGetOneObject) {
    for (const bool orphan : {false, true}) {
        SCOPED_TRACE(orphan ? "over an orphan" : "new name");
        // The two rounds use different names, so the first cannot influence the second.
        race_to_create(name(orphan ? "orphan" : "race"), orphan);
    }
}

TEST(ObjectNames, FormAndMapping) {
    // A full name is the namespace, a backslash, the kind and then the caller's text with no
    // separator.
    EXPECT_EQ("NAMESPACE_D1F14A9F-D7A0-4a22-9EE9-19DC2078C280\\MutexReader",
              kx::os::object_name(ObjectKind::Mutex, "Reader"));
    EXPECT_EQ("NAMESPACE_D1F14A9F-D7A0-4a22-9EE9-19DC2078C280\\EventReader",
              kx::os::object_name(ObjectKind::Event, "Reader"));
    EXPECT_EQ(
        "NAMESPACE_D1F14A9F-D7A0-4a22-9EE9-19DC2078C280\\SHARE_MEMORY_"
        "D1F14A9F-D7A0-4a22-9EE9-19DC2078C280Reader",
        kx::os::object_name(ObjectKind::SharedMemory, "Reader"));
    // The limit applies to the full name, prefix included, and differs by kind.
    EXPECT_EQ(259u, kx::os::object_name(ObjectKind::Mutex, std::string(300, 'a').c_str()).size());
    EXPECT_EQ(255u, kx::os::object_name(ObjectKind::Event, std::string(300, 'a').c_str()).size());
    EXPECT_EQ(259u, kx::os::object_name(ObjectKind::SharedMemory, std::string(300, 'a').c_str()).size());

    // "%" is escaped as well, so a name that already contains "%2F" cannot meet one with a "/".
    // Escaping "~" keeps it free as the mark of a folded name.
    EXPECT_EQ("/NS%5CMutexa%2Fb%25c%7Ed", kx::os::shm_name("NS\\Mutexa/b%c~d"));
    // Folded names: at most 255 characters after the "/", ending in "~" + 16 digits.
    std::set<std::string> seen;
    // 200 slashes grow to 600 characters, while 300 letters are too long without any escaping.
    // Some names share a beginning of 199 or 300 characters, so the ending has to depend on the
    // whole name and not just on the part that is kept.
    for (const std::string& n : {std::string(200, '/'), std::string(200, '\\'), std::string(199, '/') + "x",
                                 std::string(300, 'a'), std::string(300, 'a') + "b"}) {
        const std::string s = kx::os::shm_name(n);
        EXPECT_LE(s.size(), 256u);
        // The 17th character from the end is the "~" before the 16 digits.
        EXPECT_EQ('~', s[s.size() - 17]);
        // The search starts at 1 to skip the leading "/", the only one that a shared-memory name
        // should have.
        EXPECT_EQ(std::string::npos, s.find('/', 1));
        // insert reports false for a string already in the set, so two names folded to the same
        // result fail here.
        EXPECT_TRUE(seen.insert(s).second) << s;
    }
}

}  // namespace
