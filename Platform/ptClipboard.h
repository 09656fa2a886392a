// The system clipboard as UTF-8 text.
//
// The engine reaches the clipboard only through this interface. Until a
// window layer installs the system's clipboard, an in-process clipboard
// stands behind it: text set is read back by the same process, which is also
// what the tests use.
#pragma once

#include <string>

namespace Platform {

class IClipboard {
public:
    virtual ~IClipboard() = default;
    // True when the clipboard offers text.
    virtual bool HasText() = 0;
    // Replaces the clipboard's content with the UTF-8 text; an empty text
    // only empties it. False when the clipboard is unavailable.
    virtual bool SetText(const char* szUtf8) = 0;
    // The clipboard's text as UTF-8; false when it offers none or is
    // unavailable.
    virtual bool GetText(std::string& out) = 0;
};

// The clipboard in use; never null.
IClipboard& GetClipboard();
// Installs a clipboard (the caller keeps ownership and keeps it alive until
// it is replaced); null brings back the in-process clipboard.
void SetClipboard(IClipboard* pClipboard);

} // namespace Platform
