// XML reading and writing.
//
// Reading is event-driven: the parser (expat underneath) hands every element
// to the caller's IXmlReader once when it opens, with its name and
// attributes, and once when it closes, with its text complete. No document
// tree is kept, only the chain of open elements, so a reader builds what it
// needs as it goes. Element and attribute names are interned: readers compare
// them by pointer against names they interned once.
//
// Failures come back as categories: one per expat error code ("XML No
// Elements" for an empty document, "XML Tag Mismatch", ...), "XML Error" for
// the rest, or whatever a reader returned to stop the parse. Callers report
// them with GetErrorString, GetErrorLine and GetErrorColumn in the form
// "Error parsing xml file: %s (%d : %d) - %s".
//
// The writer produces tab-indented XML over a write stream: an element that
// holds only child elements puts each child on its own line, an element with
// text keeps its content on one line, an empty element closes as "<name/>".
#pragma once

#include "ZUB/core/crDebug.h"
#include "ZUB/core/crRefCounted.h"
#include "ZUB/core/crString.h"

#include <string>

namespace ZUB {

class IBlock;
class IWriteStream;
class IXmlParser;

extern const ErrorCategory g_szXmlError;          // "XML Error"
extern const ErrorCategory g_szXmlInvalidPointer; // "XML Invalid Pointer"
extern const ErrorCategory g_szXmlStackError;     // "XML Stack Error"
// The deepest nesting of elements a document may have. Every open element
// is kept with its text and attributes, so a file of nothing but opening
// tags would otherwise cost memory and time in proportion to its length;
// the game's own files nest fewer than twenty deep. A deeper element ends
// the parse with g_szXmlStackError before the reader sees it.
constexpr size_t kMaxXmlDepth = 256;
// The category of expat's error code (1 to 27), "XML Error" for any other.
ErrorCategory XmlErrorCategory(int nCode);

// One open element. Owned by the parser; valid from OnElementStart until
// its OnElementEnd returns.
class IXmlElement {
public:
    virtual ~IXmlElement() = default;
    virtual IXmlParser* GetParser() = 0;
    virtual const char* GetName() = 0;
    virtual InternedStr GetNameID() = 0;
    // The enclosing open element, null for the root.
    virtual IXmlElement* GetParent() = 0;
    // The interned empty string when i is out of range.
    virtual InternedStr GetAttributeNameID(int i) = 0;
    // The first attribute of that name; null when missing.
    virtual const char* GetAttribute(InternedStr name) = 0;
    // 0 when missing.
    virtual int GetAttributeInt(InternedStr name) = 0;
    // 0 when missing; a decimal comma is read as a point.
    virtual float GetAttributeFloat(InternedStr name) = 0;
    // Empty when missing.
    virtual std::string GetAttributeString(InternedStr name) = 0;
    virtual int GetAttributeCount() = 0;
    // Null when i is out of range.
    virtual const char* GetAttributeName(int i) = 0;
    virtual const char* GetAttributeValue(int i) = 0;
    // Every piece of character data met while this element was the innermost
    // open one (around and between its children, whitespace included).
    virtual const char* GetText() = 0;
    virtual size_t GetTextLength() = 0;
};

// The caller's side of a parse. A category returned ends the parse at once
// and becomes its result.
class IXmlReader {
public:
    virtual ErrorCategory OnElementStart(IXmlElement* pElement) = 0;
    virtual ErrorCategory OnElementEnd(IXmlElement* pElement) = 0;

protected:
    ~IXmlReader() = default;
};

class IXmlParser : public virtual IRefCounted {
public:
    // Parses the block's whole content, calling the reader. A parser serves
    // one document; the next needs a new parser.
    virtual ErrorCategory Parse(RCPtr<IBlock> pBlock, IXmlReader* pReader) = 0;
    // Expat's message for the last error (every code has one), null when
    // there was none (also when a reader stopped the parse).
    virtual const char* GetErrorString() = 0;
    // Line (from 1) and column (from 0) of the last expat error; -1 when none.
    virtual int GetErrorLine() = 0;
    virtual int GetErrorColumn() = 0;
};

void CreateXmlParser(RCPtr<IXmlParser>& out);

// Every operation returns the category of the first failed stream write,
// null on success.
class IXmlWriter : public virtual IRefCounted {
public:
    // <?xml version="1.0" encoding="UTF-8"?> and a newline.
    virtual ErrorCategory WriteHeader() = 0;
    virtual ErrorCategory Flush() = 0;
    // Written unchanged.
    virtual ErrorCategory WriteRaw(const char* szText) = 0;
    virtual ErrorCategory BeginElement(const std::string& name) = 0;
    virtual ErrorCategory BeginElement(InternedStr name) = 0;
    virtual ErrorCategory BeginElement(const char* szName) = 0;
    virtual ErrorCategory EndElement() = 0;
    // Attributes belong right after BeginElement: they are written where the
    // stream stands.
    virtual ErrorCategory WriteAttribute(InternedStr name, float fValue) = 0;
    virtual ErrorCategory WriteAttribute(InternedStr name, int nValue) = 0;
    virtual ErrorCategory WriteAttribute(InternedStr name, const std::string& value) = 0;
    virtual ErrorCategory WriteAttribute(InternedStr name, InternedStr value) = 0;
    virtual ErrorCategory WriteAttribute(InternedStr name, const char* szValue) = 0;
    virtual ErrorCategory WriteAttribute(const char* szName, float fValue) = 0;
    virtual ErrorCategory WriteAttribute(const char* szName, int nValue) = 0;
    virtual ErrorCategory WriteAttribute(const char* szName, const char* szValue) = 0;
    // Text of the innermost element, written unescaped.
    virtual ErrorCategory WriteText(const std::string& text) = 0;
    virtual ErrorCategory WriteText(const char* szText) = 0;
    // A whole element with a value on one line; the value unescaped.
    virtual ErrorCategory WriteElement(InternedStr name, int nValue) = 0;
    virtual ErrorCategory WriteElement(InternedStr name, const std::string& value) = 0;
    virtual ErrorCategory WriteElement(InternedStr name, InternedStr value) = 0;
    virtual ErrorCategory WriteElement(InternedStr name, const char* szValue) = 0;
    virtual ErrorCategory WriteElement(const char* szName, int nValue) = 0;
    virtual ErrorCategory WriteElement(const char* szName, const char* szValue) = 0;
};

// A writer over the stream, with no element open.
void CreateXmlWriter(RCPtr<IXmlWriter>& out, RCPtr<IWriteStream> pStream);

// The escaping of names and attribute values: newline, carriage return, '"'
// and '\' become "\n", "\r", "\'" and "\\"; '<', '>' and '&' become entities.
std::string XmlEscape(const char* szText);

} // namespace ZUB
