/**
 * @file
 * KxCommon — XML document access.
 *
 * A flat interface over the TinyXML document object model. A node handle is
 * either a document (from KxXmlLoadFromFile, KxXmlLoadFromMemory or
 * KxXmlCreate) or a node inside it (from the child functions). The document
 * owns all its nodes; only the document is released, with KxXmlFree. Texts
 * handed out (names, values) point into the document and stay valid until
 * the node is changed or the document is freed.
 *
 * Every function refuses null handles and null pointer arguments with
 * KX_ERR_INVALID_PARAMETER, and so does a function that needs an element or
 * a document when given a node of another kind. A document must not be used
 * by two threads at once.
 *
 * When memory runs out, a function returns KX_ERR_NO_MEMORY. The loaders
 * then leak the nodes the parser had begun but not yet linked into the tree
 * (TinyXML's parser is not exception-safe); building, changing, reading and
 * writing a document leak nothing.
 */
#ifndef KXCOMMON_XML_H
#define KXCOMMON_XML_H

#include "types.h"

KX_BEGIN_DECLS

/** A document or a node inside it (opaque). */
typedef struct KX_XML_NODE_ KX_XML_NODE;

/** @name Encoding identifiers
 * Encoding identifiers: the declaration KxXmlCreate writes, the name
 * KxXmlGetEncoding recognises (any letter case).
 * @{ */
#define KX_XML_ENC_UTF8    0    /**< "utf-8" */
#define KX_XML_ENC_GBK     1    /**< "gbk" */
#define KX_XML_ENC_GB18030 2    /**< "GB18030" */
#define KX_XML_ENC_GB2312  3    /**< "gb2312" */
#define KX_XML_ENC_OTHER   (-1) /**< any other name (KxXmlGetEncoding only) */
/** @} */

/** Documents nested deeper than this many elements are refused by the loaders. */
#define KX_XML_MAX_DEPTH 256
/** Documents with an element of more attributes than this are refused by the
 * loaders (the parser's duplicate check costs the square of the count). */
#define KX_XML_MAX_ATTRIBUTES 256

/** One attribute of an element; both texts point into the document. */
typedef struct KX_XML_ATTR {
    const char* name;  /**< attribute name */
    const char* value; /**< attribute value */
} KX_XML_ATTR;

/* ---- Process-wide parser setting -----------------------------------------
 * Condensing makes every run of white space in text one blank. It applies to
 * every later parse in the process and is not guarded: set it before parsing
 * starts. */

/** Turns condensing on when flag is exactly 1, off otherwise; always KX_OK. */
KX_API uint32_t KxXmlSetCondenseWhiteSpace(int32_t flag);
/** Stores 1 when condensing is on, else 0. */
KX_API uint32_t KxXmlGetCondenseWhiteSpace(int32_t* flag);

/* ---- Loading, creating, releasing --------------------------------------- */

/** Sets *doc to NULL, then loads and parses a file (line breaks normalised to
 * "\n", encoding detected by the parser). KX_ERR_XML_PARSE when it cannot be
 * read or parsed, nests deeper than KX_XML_MAX_DEPTH or has an element of
 * more than KX_XML_MAX_ATTRIBUTES attributes. */
KX_API uint32_t KxXmlLoadFromFile(const char* path, KX_XML_NODE** doc);
/** Sets *doc to NULL, then parses the first length bytes of text (they need
 * not be zero-terminated; a zero byte among them ends the text).
 * KX_ERR_XML_PARSE on a parse error, nesting deeper than KX_XML_MAX_DEPTH or
 * an element of more than KX_XML_MAX_ATTRIBUTES attributes. */
KX_API uint32_t KxXmlLoadFromMemory(const char* text, uint32_t length, KX_XML_NODE** doc);
/** Sets *doc to a new document holding one declaration: version "1.0", the
 * encoding of encodingId (KX_XML_ENC_UTF8 .. KX_XML_ENC_GB2312), no standalone
 * value. Another id: KX_ERR_INVALID_PARAMETER. */
KX_API uint32_t KxXmlCreate(int32_t encodingId, KX_XML_NODE** doc);
/** Releases a document and every node in it; a node that is not a document:
 * KX_ERR_INVALID_PARAMETER. */
KX_API uint32_t KxXmlFree(KX_XML_NODE* doc);

/** Stores the KX_XML_ENC_ id of the encoding named in the declaration that is
 * the first child of node's document (KX_XML_ENC_OTHER for an unknown name);
 * no declaration there: KX_ERR_INVALID_DATA. */
KX_API uint32_t KxXmlGetEncoding(KX_XML_NODE* node, int32_t* id);

/* ---- Reading ---------------------------------------------------------------- */

/** The child elements of a document or element, in document order (other
 * child kinds are skipped). out NULL: *count := number, KX_OK. *count below
 * the number: KX_ERR_BUFFER_TOO_SMALL, *count unchanged. Otherwise out is
 * filled and *count := number. */
KX_API uint32_t KxXmlGetChildren(KX_XML_NODE* node, KX_XML_NODE** out, uint32_t* count);
/** *child := the first child whose value equals name exactly (for an element,
 * its tag name), or NULL when there is none; KX_OK in both cases. */
KX_API uint32_t KxXmlGetSingleChild(KX_XML_NODE* node, const char* name, KX_XML_NODE** child);
/** *name := the element's tag name. */
KX_API uint32_t KxXmlGetClassName(KX_XML_NODE* element, const char** name);
/** *text := the value of the element's first child when that is a text, else NULL. */
KX_API uint32_t KxXmlGetText(KX_XML_NODE* element, const char** text);
/** The element's attributes in document order, with the length query of
 * KxXmlGetChildren (counted in KX_XML_ATTR records). */
KX_API uint32_t KxXmlGetAttributes(KX_XML_NODE* element, KX_XML_ATTR* out, uint32_t* count);
/** *value := the value of the named attribute; absent: *value := NULL and
 * KX_ERR_XML_NO_ATTRIBUTE. */
KX_API uint32_t KxXmlGetAttribute(KX_XML_NODE* element, const char* name, const char** value);

/* ---- Changing --------------------------------------------------------------- */

/** Appends a new element called name as the last child of a document or
 * element, with one text child when text is not NULL; stores the new element
 * in *child when child is not NULL. */
KX_API uint32_t KxXmlAddChild(KX_XML_NODE* parent, const char* name, const char* text, KX_XML_NODE** child);
/** Replaces the value of the element's first child, whatever its kind (a
 * child element is renamed); without children, adds a text child. */
KX_API uint32_t KxXmlSetText(KX_XML_NODE* element, const char* text);
/** Sets or replaces an attribute of the element. */
KX_API uint32_t KxXmlSetAttribute(KX_XML_NODE* element, const char* name, const char* value);

/* ---- Writing ---------------------------------------------------------------- */

/** Saves the document to a file with TinyXML's file printer;
 * KX_ERR_OPERATION_FAILED when the file cannot be written completely. */
KX_API uint32_t KxXmlWriteToFile(KX_XML_NODE* doc, const char* path);
/** Prints the document (indent of four blanks, "\n" after each line) by the
 * length query, the terminating zero counted: out NULL stores n + 1; *length
 * below n + 1 gives KX_ERR_BUFFER_TOO_SMALL with *length unchanged; otherwise
 * the text and a zero are written and *length := n + 1. */
KX_API uint32_t KxXmlWriteToMemory(KX_XML_NODE* doc, char* out, uint32_t* length);

KX_END_DECLS

#endif /* KXCOMMON_XML_H */
