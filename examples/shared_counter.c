/*
 * Shares memory and a mutex between two processes: parent and child each
 * add 1 to a counter in a shared-memory block ROUNDS times, under a named
 * mutex. The parent then checks that none of the increments was lost.
 */
#define _POSIX_C_SOURCE 200809L
#include <kxcommon.h>
#include <stdio.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#define ROUNDS 2000u

#define CHECK(call)                                                                 \
    do {                                                                            \
        uint32_t rc_ = (call);                                                      \
        if (rc_ != KX_OK) {                                                         \
            fprintf(stderr, "%s:%d: %s: 0x%08X\n", __FILE__, __LINE__, #call, rc_); \
            goto done;                                                              \
        }                                                                           \
    } while (0)

/* [worker] */
/* Opens the block and the mutex by name (as an unrelated process would)
 * and adds 1 to the counter ROUNDS times, each under the mutex. */
static int count(const char* blockName, const char* mutexName) {
    int result = 1;
    KX_SHARE_MEM* block = NULL;
    void* mutex = NULL;
    void* data = NULL;
    uint32_t i;

    CHECK(KxShareMemOpen(blockName, sizeof(uint32_t), &block));
    CHECK(KxShareMemGetData(block, &data));
    CHECK(KxMutexCreate(mutexName, &mutex));
    for (i = 0; i < ROUNDS; ++i) {
        volatile uint32_t* counter = data;
        CHECK(KxMutexWait(mutex, KX_INFINITE));
        *counter = *counter + 1; /* read, then write: safe only under the mutex */
        CHECK(KxMutexRelease(mutex));
    }
    result = 0;
done:
    if (mutex != NULL) KxMutexDestroy(mutex);
    if (block != NULL) KxShareMemClose(block);
    return result;
}
/* [worker] */

int main(void) {
    int result = 1;
    char blockName[64], mutexName[64];
    KX_SHARE_MEM* block = NULL;
    uint32_t total = 0;
    int status = 0;
    pid_t child;

    /* Names unique to this run, so that parallel runs do not meet. */
    snprintf(blockName, sizeof blockName, "kx-example-counter-%ld", (long)getpid());
    snprintf(mutexName, sizeof mutexName, "kx-example-counter-lock-%ld", (long)getpid());

    /* [main] */
    /* The parent holds the block open for the whole run, so it outlives
     * either worker. */
    CHECK(KxShareMemOpen(blockName, sizeof(uint32_t), &block));
    child = fork();
    if (child < 0) {
        perror("fork");
        goto done;
    }
    if (child == 0) _exit(count(blockName, mutexName));
    if (count(blockName, mutexName) != 0) {
        waitpid(child, &status, 0);
        goto done;
    }
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "the child failed\n");
        goto done;
    }
    CHECK(KxShareMemRead(block, 0, &total, sizeof total));
    /* [main] */
    if (total != 2 * ROUNDS) {
        fprintf(stderr, "counter %u, expected %u\n", total, 2 * ROUNDS);
        goto done;
    }
    printf("shared counter: %u increments from two processes, none lost\n", total);
    result = 0;
done:
    if (block != NULL) KxShareMemClose(block);
    return result;
}
