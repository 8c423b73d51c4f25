#pragma once
// The adapter's way out of the page: a global the game calls with each
// message, fixed before any of the game's code runs. Only how a message
// leaves the page differs between engines: a DevTools binding, or the
// WebKit view's script message handler.
namespace lumivane {

inline constexpr const char* kDevToolsBridgeScript =
    "Object.defineProperty(globalThis,'__quillfernBrowserControl',{writable:false,configurable:false,value:value=>"
    "globalThis.__quillfernBrowserNative(JSON.stringify(value))});";

// The handler is taken at document start, so a page that later replaces
// window.webkit or its postMessage cannot divert the messages.
inline constexpr const char* kWebKitBridgeScript =
    "(()=>{const handler=window.webkit.messageHandlers.lumivane;const post=handler.postMessage.bind(handler);"
    "Object.defineProperty(globalThis,'__quillfernBrowserControl',{writable:false,configurable:false,value:value=>"
    "post(JSON.stringify(value))});})();";

}  // namespace lumivane
