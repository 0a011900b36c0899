/**
 * @file
 * KxCommon — TCP/UDP socket channel.
 *
 * A thin IPv4 channel: a client side (connect with a 5-second limit, send,
 * receive, multicast membership) and a server side (listen and accept, or a
 * UDP socket that answers the last sender). Bytes go out and come in exactly
 * as given; there is no framing.
 *
 * The transport is chosen by the last Init of each side and kept process-wide
 * for that side: a second Init changes the mode for all sockets of the side,
 * so a program that needs TCP and UDP at once uses the client side for one
 * and the server side for the other. In UDP mode each side also has one
 * current peer, to which Send goes: set by Init (and KxCommClientMulticast),
 * then replaced by the sender of each datagram received. These settings are
 * written without a lock; concurrent Init or UDP receives on the same side
 * race. A socket may be used from any thread, one operation at a time.
 *
 * Failures of the socket layer return its error number (errno).
 */
#ifndef KXCOMMON_COMM_H
#define KXCOMMON_COMM_H

#include "types.h"

KX_BEGIN_DECLS

/** A socket handle as Init and WaitConnect store it (pointer-sized). */
typedef intptr_t KX_SOCKET;
/** The same handle as most functions take it (32-bit). */
typedef int32_t KX_SOCKET32;

#define KX_INVALID_SOCKET ((KX_SOCKET)-1) /**< a handle that names no socket */

/** @name Transport modes
 * @{ */
#define KX_COMM_TCP 0 /**< TCP stream */
#define KX_COMM_UDP 1 /**< UDP datagrams */
/** @} */

/** @name Parameter identifiers of the SetParam/GetParam functions (whole seconds)
 * @{ */
#define KX_COMM_RECV_TIMEOUT 1 /**< receive timeout */
#define KX_COMM_SEND_TIMEOUT 2 /**< send timeout */
/** @} */

/** Size of the address text buffer the Info functions write into. */
#define KX_COMM_IP_TEXT_SIZE 260

/** Largest UDP datagram a receive delivers; the receive buffer must hold it. */
#define KX_COMM_UDP_MAX 32768

/** Caller-owned address record. */
typedef struct KX_COMM_ADDR {
    char* ip;         /**< dotted IPv4 text for Init; a KX_COMM_IP_TEXT_SIZE buffer for the Info functions */
    uint16_t port;    /**< host byte order */
    uint32_t backlog; /**< listen queue length (server TCP only) */
} KX_COMM_ADDR;

/* ---- Client side ---------------------------------------------------------- */

/** Records the client mode, then sets up *out. TCP: connects to server (the
 * socket stays non-blocking); not connected within 5 seconds, or refused:
 * KX_ERR_TIMEOUT. UDP: makes server the client's peer and binds a datagram
 * socket to any local address at server->port. Mode other than 0 or 1, or an
 * address that is not dotted IPv4: KX_ERR_INVALID_PARAMETER. */
KX_API uint32_t KxCommClientInit(int32_t mode, const KX_COMM_ADDR* server, KX_SOCKET* out);
/** Joins the IPv4 multicast group on the default interface with loop-back on,
 * and makes the group, at the socket's port, the client's UDP peer. */
KX_API uint32_t KxCommClientMulticast(KX_SOCKET32 sock, const char* group);
/** Writes the connected peer's address text into info->ip and its port into info->port. */
KX_API uint32_t KxCommClientGetServerInfo(KX_SOCKET32 sock, KX_COMM_ADDR* info);
/** Sets the receive (KX_COMM_RECV_TIMEOUT) or send (KX_COMM_SEND_TIMEOUT)
 * timeout in whole seconds (0: none). Other ids, NULL or negative values:
 * KX_ERR_INVALID_PARAMETER. */
KX_API uint32_t KxCommClientSetParam(KX_SOCKET32 sock, int32_t id, const int32_t* seconds);
/** Reads a timeout back in whole seconds. */
KX_API uint32_t KxCommClientGetParam(KX_SOCKET32 sock, int32_t id, int32_t* seconds);
/** TCP: sends all length bytes (the first send that moves nothing or fails
 * returns its error: EAGAIN when the non-blocking client socket is full).
 * UDP: one datagram to the client's peer. */
KX_API uint32_t KxCommClientSendData(KX_SOCKET32 sock, const void* data, int32_t length);
/** TCP: *length on entry is the number of bytes wanted, on return the number
 * received. Ends with 0 when all arrived or the peer closed; with EAGAIN at
 * once when nothing is waiting on the non-blocking socket; once some bytes
 * have arrived it waits for the rest (up to the receive timeout, if one is
 * set: ETIMEDOUT). UDP: one datagram of up to KX_COMM_UDP_MAX bytes into out
 * (which must hold KX_COMM_UDP_MAX bytes), *length := its size, and its
 * sender becomes the client's peer. Socket 0: KX_ERR_INVALID_PARAMETER. */
KX_API uint32_t KxCommClientRecvData(KX_SOCKET32 sock, void* out, int32_t* length);
/** Closes *sock and sets it to KX_INVALID_SOCKET; NULL is ignored. Always KX_OK. */
KX_API uint32_t KxCommClientRelease(KX_SOCKET* sock);

/* ---- Server side ---------------------------------------------------------- */

/** Records the server mode, then sets up *out. TCP: a listening socket bound
 * to any local address at local->port with local->backlog. UDP: makes
 * local->ip:local->port the server's peer and creates an unbound datagram
 * socket. */
KX_API uint32_t KxCommServerInit(int32_t mode, const KX_COMM_ADDR* local, KX_SOCKET* out);
/** Blocks until a client connects and stores the connected socket, or
 * KX_INVALID_SOCKET when accepting fails; KX_OK in both cases. */
KX_API uint32_t KxCommServerWaitConnect(KX_SOCKET32 listener, KX_SOCKET* out);
/** As KxCommClientGetServerInfo. */
KX_API uint32_t KxCommServerGetClientInfo(KX_SOCKET32 sock, KX_COMM_ADDR* info);
/** As KxCommClientSetParam. */
KX_API uint32_t KxCommServerSetParam(KX_SOCKET32 sock, int32_t id, const int32_t* seconds);
/** As KxCommClientGetParam. */
KX_API uint32_t KxCommServerGetParam(KX_SOCKET32 sock, int32_t id, int32_t* seconds);
/** As KxCommClientSendData, with the server mode and the server's peer. */
KX_API uint32_t KxCommServerSendData(KX_SOCKET32 sock, const void* data, int32_t length);
/** As KxCommClientRecvData, with the server mode; in UDP mode the sender
 * becomes the server's peer, so the next Send answers it. */
KX_API uint32_t KxCommServerRecvData(KX_SOCKET32 sock, void* out, int32_t* length);
/** As KxCommClientRelease. */
KX_API uint32_t KxCommServerRelease(KX_SOCKET* sock);

KX_END_DECLS

#endif /* KXCOMMON_COMM_H */
