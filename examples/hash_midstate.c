/*
 * Hashes a file in two halves with a hand-off between contexts: the first
 * context exports its intermediate state half-way, a fresh context imports
 * it and finishes the message. The result must equal the one-shot digest.
 * Usage: example_hash_midstate FILE
 */
#include <kxcommon.h>
#include <stdio.h>
#include <string.h>

#define CHUNK 4096u /* a multiple of every block size (64 and 128 bytes) */

#define CHECK(call)                                                                 \
    do {                                                                            \
        uint32_t rc_ = (call);                                                      \
        if (rc_ != KX_OK) {                                                         \
            fprintf(stderr, "%s:%d: %s: 0x%08X\n", __FILE__, __LINE__, #call, rc_); \
            goto done;                                                              \
        }                                                                           \
    } while (0)

/* Streams the file through two contexts, handing over after `handoff` bytes
 * (a multiple of CHUNK). Returns 0 and the digest on success. */
static int hash_with_handoff(const char* path, uint32_t hashId, uint32_t handoff, uint8_t* digest) {
    int result = 1;
    FILE* file = NULL;
    KX_HASH_CTX* ctx = NULL;
    uint8_t buf[CHUNK];
    uint8_t state[KX_HASH_MAX_STATE];
    uint32_t midLen = 0;
    uint32_t done = 0;
    size_t got;

    CHECK(KxFileOpenA(&file, path, "rb"));
    CHECK(KxHashInit(&ctx, NULL, hashId));
    while ((got = fread(buf, 1, sizeof buf, file)) > 0) {
        /* [handoff] */
        if (done == handoff) {
            /* Export the chaining value and the byte count, drop the first
             * context, and carry on in a fresh one (another process or a
             * token could take over here). */
            CHECK(KxHashGetMidValue(ctx, state, &midLen));
            CHECK(KxHashRelease(ctx));
            ctx = NULL;
            CHECK(KxHashInit(&ctx, NULL, hashId));
            CHECK(KxHashSetMidValue(ctx, state, midLen));
        }
        /* [handoff] */
        CHECK(KxHashUpdate(ctx, buf, (uint32_t)got));
        done += (uint32_t)got;
    }
    if (ferror(file)) {
        fprintf(stderr, "%s: read error\n", path);
        goto done;
    }
    CHECK(KxHashFinal(ctx, digest));
    result = 0;
done:
    if (ctx != NULL) KxHashRelease(ctx);
    if (file != NULL) fclose(file);
    return result;
}

int main(int argc, char** argv) {
    static const uint32_t hashes[] = {KX_HASH_SHA256, KX_HASH_SM3, KX_HASH_SHA512};
    int result = 1;
    uint8_t* data = NULL;
    uint32_t size = 0;
    size_t i;

    if (argc != 2) {
        fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    /* The whole file for the one-shot digest (freed with KxMemFree). */
    CHECK(KxFileReadA(argv[1], &data, &size));
    if (size == 0) {
        fprintf(stderr, "%s: empty file\n", argv[1]);
        goto done;
    }
    for (i = 0; i < sizeof hashes / sizeof hashes[0]; ++i) {
        uint8_t oneShot[KX_HASH_MAX_DIGEST];
        uint8_t streamed[KX_HASH_MAX_DIGEST];
        uint32_t digestLen = 0;
        uint32_t handoff = size / 2 / CHUNK * CHUNK;

        CHECK(KxHashGetParam(hashes[i], NULL, NULL, &digestLen));
        if (KxHashData(hashes[i], data, size, oneShot) != digestLen) {
            fprintf(stderr, "KxHashData failed\n");
            goto done;
        }
        if (hash_with_handoff(argv[1], hashes[i], handoff, streamed) != 0) goto done;
        if (memcmp(oneShot, streamed, digestLen) != 0) {
            fprintf(stderr, "hash 0x%08X: the digests differ\n", hashes[i]);
            goto done;
        }
        printf("hash 0x%08X: %u bytes, handed over at %u: digests agree\n", hashes[i], size, handoff);
    }
    result = 0;
done:
    if (data != NULL) {
        void* block = data;
        KxMemFree(&block);
    }
    return result;
}
