/*
 * Turns a block of XML into element events through expat, and writes indented XML to a stream. On
 * reading, expat's callbacks push an element on a stack at its opening tag, append text to the
 * innermost one and delete it after its closing tag, so the stack is the path from the root to the
 * current element. An error from the reader is stored in the parser, stops expat and becomes the
 * result. On writing, a second stack remembers whether an open element's start tag is closed and
 * whether it holds text, which decides line breaks and the form of the end tag.
 */
#include "ZUB/core/crXml.h"

#include "ZUB/core/crAlloc.h"
#include "ZUB/fs/fsFileSystem.h"

#include <expat.h>

#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

namespace ZUB {

const ErrorCategory g_szXmlError = "XML Error";
const ErrorCategory g_szXmlInvalidPointer = "XML Invalid Pointer";
const ErrorCategory g_szXmlStackError = "XML Stack Error";

namespace {

// Indexed by expat's error code minus one, so the order follows expat's enumeration and no entry
// may be moved or left out. Code 3, XML_ERROR_NO_ELEMENTS, finds "XML No Elements" at index 2.
const ErrorCategory s_aExpatCategories[] = {
    "XML No Memory",
    "XML Syntax Error",
    "XML No Elements",
    "XML Invalid Token",
    "XML Unclosed Token",
    "XML PartitialChar",
    "XML Tag Mismatch",
    "XML Duplicate Attribute",
    "XML Junk After Doc Element",
    "XML Param Entity Ref",
    "XML Undefined Entity",
    "XML Recursive Entity Ref",
    "XML Async Entity",
    "XML Bad Char Ref",
    "XML Binary Entity Ref",
    "XML Attr Extrn Entity Ref",
    "XML Misplaced Xml Pi",
    "XML Unknown Encoding",
    "XML Incorect Encoding",
    "XML Unclosed CData Section",
    "XML External Entity Handling",
    "XML Not Stand alone",
    "XML Unexpected State",
    "XML Entity Declared In Pe",
    "XML Feature Requested In Dtdm",
    "XML Can't Change Feature Once Parsing",
    "XML Unbound Prefix",
};
constexpr int kExpatCategoryCount = sizeof(s_aExpatCategories) / sizeof(s_aExpatCategories[0]);

ErrorCategory NoInfo(ErrorCategory category)
{
    return SetError(category, "no other information available");
}

// Expat's memory goes through the global allocator. Each block carries its
// size in a header, which is as large as the strictest alignment so the
// pointers expat stores in its blocks stay aligned.
constexpr size_t kHeader = alignof(std::max_align_t);

// The returned pointer lies kHeader bytes into the real block, and the size stored in front is the
// requested one, without the header. It must be released through XmlFree or XmlRealloc, which step
// back to the real start.
void* XmlMalloc(size_t nSize)
{
    if (nSize == 0)
        return nullptr;
    char* p = static_cast<char*>(EnsureAllocator()->Alloc(nSize + kHeader));
    if (!p)
        return nullptr;
    std::memcpy(p, &nSize, sizeof(nSize));
    return p + kHeader;
}

void XmlFree(void* p)
{
    if (p)
        EnsureAllocator()->Free(static_cast<char*>(p) - kHeader);
}

// Allocates a new block, copies the smaller of both sizes and frees the old one: growing 100 bytes
// to 200 copies 100, shrinking 200 to 50 copies 50.
void* XmlRealloc(void* p, size_t nSize)
{
    if (!p)
        return XmlMalloc(nSize);
    if (nSize == 0) {
        XmlFree(p);
        return nullptr;
    }
    void* pNew = XmlMalloc(nSize);
    // The old block stays allocated and unchanged when this fails, as the realloc contract
    // demands; expat still owns it.
    if (!pNew)
        return nullptr;
    size_t nOld;
    std::memcpy(&nOld, static_cast<char*>(p) - kHeader, sizeof(nOld));
    std::memcpy(pNew, p, nOld < nSize ? nOld : nSize);
    XmlFree(p);
    return pNew;
}

const XML_Memory_Handling_Suite s_MemorySuite = {XmlMalloc, XmlRealloc, XmlFree};

class CXmlParser;

// Copies the strings expat passes in, because they live only as long as the callback. The parent
// and parser pointers are borrowed; the parser deletes an element before its parent.
class CXmlElement : public IXmlElement {
public:
    struct Attribute {
        InternedStr id;
        std::string name;
        std::string value;
    };

    CXmlElement(CXmlParser* pParser, CXmlElement* pParent, const char* szName, const char** ppAttributes)
        : m_Name(szName), m_NameID(szName), m_pParent(pParent), m_pParser(pParser)
    {
        m_Attributes.reserve(8);
        // Expat passes a null-terminated array of alternating names and values, hence the step of
        // two. With x="1" and y="2" it holds x, 1, y, 2, null and yields two attributes.
        for (const char** pp = ppAttributes; pp && pp[0]; pp += 2)
            m_Attributes.push_back(Attribute{InternedStr(pp[0]), pp[0], pp[1] ? pp[1] : ""});
    }

    IXmlParser* GetParser() override;
    const char* GetName() override { return m_Name.c_str(); }
    InternedStr GetNameID() override { return m_NameID; }
    IXmlElement* GetParent() override { return m_pParent; }

    InternedStr GetAttributeNameID(int i) override
    {
        return InRange(i) ? m_Attributes[static_cast<size_t>(i)].id : InternedStr();
    }

    const char* GetAttribute(InternedStr name) override
    {
        for (const Attribute& a : m_Attributes)
            if (a.id == name)
                return a.value.c_str();
        return nullptr;
    }

    int GetAttributeInt(InternedStr name) override
    {
        const char* szValue = GetAttribute(name);
        return szValue ? static_cast<int>(std::strtol(szValue, nullptr, 10)) : 0;
    }

    float GetAttributeFloat(InternedStr name) override
    {
        const char* szValue = GetAttribute(name);
        if (!szValue)
            return 0.0f;
        if (!std::strchr(szValue, ','))
            return static_cast<float>(std::strtod(szValue, nullptr));
        // Works on a copy, as the attribute must keep its text. Just the first comma is replaced:
        // "1,5" reads as 1.5, while "1,2,3" becomes "1.2,3" and reads as 1.2.
        std::string copy(szValue);
        copy[copy.find(',')] = '.';
        return static_cast<float>(std::strtod(copy.c_str(), nullptr));
    }

    std::string GetAttributeString(InternedStr name) override
    {
        const char* szValue = GetAttribute(name);
        return szValue ? std::string(szValue) : std::string();
    }

    int GetAttributeCount() override { return static_cast<int>(m_Attributes.size()); }
    const char* GetAttributeName(int i) override
    {
        return InRange(i) ? m_Attributes[static_cast<size_t>(i)].name.c_str() : nullptr;
    }
    const char* GetAttributeValue(int i) override
    {
        return InRange(i) ? m_Attributes[static_cast<size_t>(i)].value.c_str() : nullptr;
    }
    const char* GetText() override { return m_Text.c_str(); }
    size_t GetTextLength() override { return m_Text.size(); }

    // Expat may deliver one run of text in several calls, so the pieces are appended. They come
    // with a length and without a terminator.
    void AppendText(const char* p, int n) { m_Text.append(p, static_cast<size_t>(n)); }

private:
    bool InRange(int i) const { return i >= 0 && static_cast<size_t>(i) < m_Attributes.size(); }

    std::string m_Name;
    InternedStr m_NameID;
    std::string m_Text;
    CXmlElement* m_pParent;
    CXmlParser* m_pParser;
    std::vector<Attribute> m_Attributes;
};

// Owns the expat parser and the open elements, innermost last. Expat gets the address of this
// object as user data, which is how the static callbacks reach the stack and the reader.
class CXmlParser : public IXmlParser, public CRefCounted {
public:
    CXmlParser()
    {
        m_Stack.reserve(8);
        // Creation returns null when memory runs out. The constructor has no way to return that,
        // so Parse checks m_Parser and returns the no-memory category.
        m_Parser = XML_ParserCreate_MM(nullptr, &s_MemorySuite, nullptr);
        if (m_Parser) {
            XML_SetUserData(m_Parser, this);
            XML_SetElementHandler(m_Parser, OnStart, OnEnd);
            XML_SetCharacterDataHandler(m_Parser, OnText);
        }
    }

    ~CXmlParser() override
    {
        ClearStack();
        if (m_Parser)
            XML_ParserFree(m_Parser);
    }

    // Reads the block into memory and feeds it to expat in one final call; the reader is called
    // from inside XML_Parse. A failed check or block read returns before the error state changes.
    ErrorCategory Parse(RCPtr<IBlock> pBlock, IXmlReader* pReader) override
    {
        if (!pBlock || !pReader)
            return NoInfo(g_szXmlInvalidPointer);
        if (!m_Parser)
            return NoInfo(XmlErrorCategory(XML_ERROR_NO_MEMORY));
        uint32_t nSize = pBlock->GetSize();
        // Expat takes the length as an int.
        if (nSize > static_cast<uint32_t>(INT_MAX))
            return NoInfo(XmlErrorCategory(XML_ERROR_NO_MEMORY));
        // At least one byte is reserved so that expat gets a valid pointer for an empty block too;
        // it then reports that no element was found.
        std::vector<char> buffer(nSize ? nSize : 1);
        if (ErrorCategory err = nSize ? pBlock->Read(0, buffer.data(), nSize) : nullptr)
            return err;

        // The reader is borrowed for this call alone and cleared at the end, so it need not
        // outlive Parse.
        m_pReader = pReader;
        m_ReaderError = nullptr;
        ErrorCategory result = nullptr;
        if (XML_Parse(m_Parser, buffer.data(), static_cast<int>(nSize), XML_TRUE) == XML_STATUS_OK) {
            // -1 marks "no position", as 0 is a valid column.
            m_nErrorCode = 0;
            m_nErrorLine = m_nErrorColumn = -1;
        } else if (m_ReaderError) {
            // Stopping the parser also makes XML_Parse fail, with an "aborted" code. The stored
            // category is tested first so that this code does not hide it.
            result = m_ReaderError;
        } else {
            m_nErrorCode = XML_GetErrorCode(m_Parser);
            m_nErrorLine = static_cast<int>(XML_GetCurrentLineNumber(m_Parser));
            m_nErrorColumn = static_cast<int>(XML_GetCurrentColumnNumber(m_Parser));
            result = NoInfo(XmlErrorCategory(m_nErrorCode));
        }
        // After a failure elements may still be open and are freed here. After a success the stack
        // is already empty, since expat accepts only balanced tags.
        if (result)
            ClearStack();
        m_pReader = nullptr;
        return result;
    }

    const char* GetErrorString() override
    {
        if (m_nErrorCode == 0)
            return nullptr;
        // Every code expat reports has a text, also those newer than the
        // first forty (its entity-expansion guard among them) and any the
        // linked expat does not name.
        if (const char* sz = XML_ErrorString(static_cast<XML_Error>(m_nErrorCode)))
            return sz;
        // Formatted into a member because the caller gets a bare pointer, which has to outlive
        // this call.
        std::snprintf(m_szUnnamedError, sizeof(m_szUnnamedError), "XML error %d", m_nErrorCode);
        return m_szUnnamedError;
    }
    int GetErrorLine() override { return m_nErrorLine; }
    int GetErrorColumn() override { return m_nErrorColumn; }

private:
    // Records why the parse ends and tells expat to abort without a chance to resume. Expat can
    // still make a callback after this, such as the end of an empty element stopped in its start,
    // so the callbacks check m_ReaderError first.
    void Stop(ErrorCategory err)
    {
        m_ReaderError = err;
        XML_StopParser(m_Parser, XML_FALSE);
    }

    void ClearStack()
    {
        for (CXmlElement* pElement : m_Stack)
            delete pElement;
        m_Stack.clear();
    }

    static void XMLCALL OnStart(void* pUser, const XML_Char* szName, const XML_Char** ppAttributes)
    {
        auto* self = static_cast<CXmlParser*>(pUser);
        if (self->m_ReaderError)
            return;
        // The size is that of the chain before this element, so with the limit of 256 the 256th
        // level is accepted and the 257th stops the parse.
        if (self->m_Stack.size() >= kMaxXmlDepth) {
            self->Stop(SetError(g_szXmlStackError, "elements nested deeper than %zu at line %d", kMaxXmlDepth,
                                static_cast<int>(XML_GetCurrentLineNumber(self->m_Parser))));
            return;
        }
        CXmlElement* pParent = self->m_Stack.empty() ? nullptr : self->m_Stack.back();
        // The element goes on the stack before the reader sees it, so ClearStack frees it even if
        // the reader returns an error.
        self->m_Stack.push_back(new CXmlElement(self, pParent, szName, ppAttributes));
        if (ErrorCategory err = self->m_pReader->OnElementStart(self->m_Stack.back()))
            self->Stop(err);
    }

    static void XMLCALL OnEnd(void* pUser, const XML_Char*)
    {
        auto* self = static_cast<CXmlParser*>(pUser);
        if (self->m_ReaderError)
            return;
        if (self->m_Stack.empty()) {
            self->Stop(NoInfo(g_szXmlStackError));
            return;
        }
        if (ErrorCategory err = self->m_pReader->OnElementEnd(self->m_Stack.back())) {
            self->Stop(err);
            return;
        }
        // Deleted only after the reader has returned, since the reader still uses the text and
        // attributes. When the reader fails, the element is left for ClearStack.
        delete self->m_Stack.back();
        self->m_Stack.pop_back();
    }

    static void XMLCALL OnText(void* pUser, const XML_Char* pText, int nLength)
    {
        auto* self = static_cast<CXmlParser*>(pUser);
        if (!self->m_ReaderError && !self->m_Stack.empty())
            self->m_Stack.back()->AppendText(pText, nLength);
    }

    XML_Parser m_Parser = nullptr;
    IXmlReader* m_pReader = nullptr;
    // Null while the parse runs normally; once set it is both the result and the flag that
    // silences the callbacks.
    ErrorCategory m_ReaderError = nullptr;
    std::vector<CXmlElement*> m_Stack;
    int m_nErrorCode = 0;
    char m_szUnnamedError[32] = {};
    int m_nErrorLine = -1;
    int m_nErrorColumn = -1;
};

IXmlParser* CXmlElement::GetParser()
{
    return m_pParser;
}

// Writes straight through to the stream, so a failed call may leave part of an element written. A
// start tag stays open as "<name" until a child, text or the end closes it, which is what lets
// attributes follow BeginElement.
class CXmlWriter : public IXmlWriter, public CRefCounted {
public:
    explicit CXmlWriter(RCPtr<IWriteStream> pStream) : m_pStream(std::move(pStream)) {}

    ErrorCategory WriteHeader() override { return Put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"); }
    ErrorCategory Flush() override { return nullptr; }
    // Leaves the element stack alone: raw text written right after BeginElement lands inside the
    // start tag that is still open.
    ErrorCategory WriteRaw(const char* szText) override { return Put(szText ? szText : ""); }

    ErrorCategory BeginElement(const std::string& name) override { return BeginElement(name.c_str()); }
    ErrorCategory BeginElement(InternedStr name) override { return BeginElement(name.c_str()); }
    ErrorCategory BeginElement(const char* szName) override
    {
        if (ErrorCategory err = Open(szName))
            return err;
        // Pushed only once the start is written, so a failed write leaves no record behind. The
        // name is copied for the end tag.
        m_Stack.push_back(Record{szName ? szName : "", false, false});
        return nullptr;
    }

    // An element still in its start tag ends with "/>", one with text gets its end tag on the same
    // line, and one with only children gets it on a new line at its own depth: with two elements
    // open, 2 - 1 = 1 tab. With no element open the call does nothing and succeeds.
    ErrorCategory EndElement() override
    {
        if (m_Stack.empty())
            return nullptr;
        Record& top = m_Stack.back();
        if (top.bStartClosed) {
            if (!top.bHasText)
                if (ErrorCategory err = Indent(m_Stack.size() - 1))
                    return err;
            if (ErrorCategory err = Put("</" + XmlEscape(top.name.c_str()) + ">"))
                return err;
        } else if (ErrorCategory err = Put("/>")) {
            return err;
        }
        m_Stack.pop_back();
        return nullptr;
    }

    ErrorCategory WriteAttribute(InternedStr name, float fValue) override { return WriteAttribute(name.c_str(), fValue); }
    ErrorCategory WriteAttribute(InternedStr name, int nValue) override { return WriteAttribute(name.c_str(), nValue); }
    ErrorCategory WriteAttribute(InternedStr name, const std::string& value) override
    {
        return WriteAttribute(name.c_str(), value.c_str());
    }
    ErrorCategory WriteAttribute(InternedStr name, InternedStr value) override
    {
        return WriteAttribute(name.c_str(), value.c_str());
    }
    ErrorCategory WriteAttribute(InternedStr name, const char* szValue) override
    {
        return WriteAttribute(name.c_str(), szValue);
    }
    ErrorCategory WriteAttribute(const char* szName, float fValue) override
    {
        // The longest float has a sign, 39 digits, a point and 6 decimals, 47 characters in all,
        // and fits. 0.5 is written as "0.500000".
        char szText[64];
        std::snprintf(szText, sizeof(szText), "%f", static_cast<double>(fValue));
        return WriteAttribute(szName, static_cast<const char*>(szText));
    }
    ErrorCategory WriteAttribute(const char* szName, int nValue) override
    {
        return WriteAttribute(szName, std::to_string(nValue).c_str());
    }
    // The other overloads end here. The leading space separates the attribute from what stands
    // before it; a null value is written as an empty one.
    ErrorCategory WriteAttribute(const char* szName, const char* szValue) override
    {
        // Appended one part after another: GCC 12 warns falsely (-Wrestrict) inside
        // the inlined "literal + string" operator at -O3.
        std::string text(1, ' ');
        text += XmlEscape(szName);
        text += "=\"";
        text += XmlEscape(szValue);
        text += '"';
        return Put(text);
    }

    ErrorCategory WriteText(const std::string& text) override { return WriteText(text.c_str()); }
    ErrorCategory WriteText(const char* szText) override
    {
        if (!m_Stack.empty()) {
            Record& top = m_Stack.back();
            // Set even for empty or null text: the element then ends with a full end tag instead
            // of "/>", and later children get no lines of their own.
            top.bHasText = true;
            if (ErrorCategory err = CloseStartTag(top))
                return err;
        }
        return Put(szText ? szText : "");
    }

    ErrorCategory WriteElement(InternedStr name, int nValue) override { return WriteElement(name.c_str(), nValue); }
    ErrorCategory WriteElement(InternedStr name, const std::string& value) override
    {
        return WriteElement(name.c_str(), value.c_str());
    }
    ErrorCategory WriteElement(InternedStr name, InternedStr value) override
    {
        return WriteElement(name.c_str(), value.c_str());
    }
    ErrorCategory WriteElement(InternedStr name, const char* szValue) override
    {
        return WriteElement(name.c_str(), szValue);
    }
    ErrorCategory WriteElement(const char* szName, int nValue) override
    {
        return WriteElement(szName, std::to_string(nValue).c_str());
    }
    // Writes the whole element without pushing a record, so the parent remains the innermost open
    // element and no EndElement may follow for it.
    ErrorCategory WriteElement(const char* szName, const char* szValue) override
    {
        if (ErrorCategory err = Open(szName))
            return err;
        return Put(std::string(">") + (szValue ? szValue : "") + "</" + XmlEscape(szName) + ">");
    }

private:
    struct Record {
        std::string name;
        bool bStartClosed;
        bool bHasText;
    };

    ErrorCategory Put(const std::string& text)
    {
        if (!m_pStream)
            return NoInfo(g_szXmlInvalidPointer);
        return m_pStream->Write(text.data(), static_cast<uint32_t>(text.size()));
    }

    ErrorCategory Indent(size_t nDepth)
    {
        std::string text(1, '\n');
        text.append(nDepth, '\t');
        return Put(text);
    }

    ErrorCategory CloseStartTag(Record& record)
    {
        if (record.bStartClosed)
            return nullptr;
        if (ErrorCategory err = Put(">"))
            return err;
        record.bStartClosed = true;
        return nullptr;
    }

    // The start of an element: closes the parent's start tag, puts the
    // element on a line of its own unless the parent holds text, and writes
    // "<name".
    ErrorCategory Open(const char* szName)
    {
        if (!m_Stack.empty()) {
            Record& top = m_Stack.back();
            if (ErrorCategory err = CloseStartTag(top))
                return err;
            // The stack size counts the open ancestors, so a child of the root is indented by one
            // tab. The root itself gets no line break; the header ends with its own.
            if (!top.bHasText)
                if (ErrorCategory err = Indent(m_Stack.size()))
                    return err;
        }
        std::string text(1, '<');
        text += XmlEscape(szName);
        return Put(text);
    }

    RCPtr<IWriteStream> m_pStream;
    std::deque<Record> m_Stack;
};

} // namespace

ErrorCategory XmlErrorCategory(int nCode)
{
    // The bounds keep the index within the table: 1 gives index 0 and 27 gives index 26, while 0
    // and 28 fall to the general category.
    if (nCode >= 1 && nCode <= kExpatCategoryCount)
        return s_aExpatCategories[nCode - 1];
    return g_szXmlError;
}

void CreateXmlParser(RCPtr<IXmlParser>& out)
{
    out = new CXmlParser;
}

void CreateXmlWriter(RCPtr<IXmlWriter>& out, RCPtr<IWriteStream> pStream)
{
    out = new CXmlWriter(std::move(pStream));
}

// Attribute values stand between double quotes, so a '"' inside becomes a backslash and an
// apostrophe and can't end the value early. Expat turns the entities back into characters on
// reading, but a backslash pair arrives as two characters. Null gives an empty string.
std::string XmlEscape(const char* szText)
{
    std::string out;
    for (const char* p = szText ? szText : ""; *p; ++p) {
        switch (*p) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '"': out += "\\'"; break;
        case '\\': out += "\\\\"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        default: out += *p; break;
        }
    }
    return out;
}

} // namespace ZUB
