#pragma once
// The "host" channel: the page's commands and the host's events.
//
// Page → host: {"command": <name>, "args": <object or absent>}; the answer's
// value is the command's JSON result, its error the command's error text.
// Host → page: {"event": <name>, "payload": <any>}.

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "native/host/app.h"
#include "native/host/channels.h"

namespace jb::host {

// Commands owned by components outside the host core (the secret store),
// by name. Each gets the argument object and decodes its own records.
using CommandHandler = std::function<ChannelResult(const Json& args)>;
using CommandTable = std::map<std::string, CommandHandler, std::less<>>;

// Runs one command by its exact name on the main thread. Unknown names get
// "Unknown command: <name>"; arguments that do not decode get
// "Invalid arguments for <name>: <reason>" and the command does not run.
ChannelResult run_command(App& app, const CommandTable& extra, std::string_view name, const Json& args);

// `app` and `extra` must outlive the handler.
ChannelHandler make_host_channel(App& app, const CommandTable& extra);

}  // namespace jb::host
