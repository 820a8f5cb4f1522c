/*
 * Takes a command line from raw words to an exit status, and holds the configuration, client and
 * output steps that commands share. Execute builds the session and the command tree, run picks the
 * language, parses, checks the arguments, loads the configuration and calls the command, and
 * reportError prints whatever error comes back. All of them work on one Session: the flags write
 * into its globals, loadConfig merges those with the file and the environment into its config, and
 * api builds a client from the result. A fault met while loading is kept in the session, where it
 * later stops saveConfig from replacing the file.
 */
#include "internal/cmd/root.h"

#include <algorithm>
#include <cctype>
#include <new>

#include "internal/base/strings.h"
#include "internal/client/api_error.h"
#include "internal/cmd/mcp.h"
#include "internal/format/json.h"
#include "internal/sys/env.h"
#include "internal/sys/files.h"
#include "internal/cmd/resources.h"
#include "internal/ui/catalog.h"

namespace tovra::cmd {
namespace {

// The language is chosen before the line is parsed (see run), so the pre-run
// step has only the configuration left to load.
void preRun(Session& session) { loadConfig(session); }

// The kinds are tried from most to least specific: lines already written need nothing more, an API
// error is rendered from its code and parameters, and the rest print their message. An API error
// is looked up as a detail, so text wrapped around it on the way up does not show.
void reportError(const Session& session, const Error& error) {
  if (error.detail<AlreadyReported>() != nullptr) return;
  if (const auto* api = error.detail<client::APIError>()) {
    session.printer.Error(api->Code, api->Params, api->Causes);
    if (api->Code == "tovra.api.session.replaced") session.printer.Line("login.again");
    if (api->Code == "tovra.api.unauthenticated") *session.ctx.err << session.printer.T("login.how") << "\n";
    return;
  }
  session.printer.Fail(error.message());
}

Status run(Session& session, Command& root, const std::vector<std::string>& args) {
  // A raw command gets the words after its name untouched, --lang and --help included, and skips
  // the configuration load below. This applies when its name is the first word; after a leading
  // global option the line takes the ordinary path.
  if (Command* raw = args.empty() ? nullptr : root.find(args.front()); raw && raw->rawArgs) {
    return raw->run(session, std::vector<std::string>(args.begin() + 1, args.end()));
  }
  // Chosen before parsing, so that help and the parser's own errors speak it
  // too: the last --lang on the line, then the environment.
  const std::string& lang = session.printer.Lang = ui::Lang(ReadLine(root, args).value("lang"), session.ctx.getenv);
  TOVRA_ASSIGN_OR_RETURN(auto parsed, Parse(root, args, lang));
  Command& command = *parsed.command;
  std::ostream& out = *session.ctx.out;
  // Help and version return before preRun, so they work, and print no warning, when the
  // configuration file is damaged.
  if (parsed.help) {
    out << Help(command, lang);
    return OkStatus();
  }
  if (parsed.version) {
    out << versionLine();
    return OkStatus();
  }
  if (!command.runnable()) {
    // The root and the groups only hold commands: alone they show their help,
    // and a word that names none of their commands is refused, so a typo in
    // a script fails instead of passing for success.
    if (!parsed.args.empty()) return CheckArgs(command, parsed.args, lang);
    out << Help(command, lang);
    return OkStatus();
  }
  // Wrong arguments are refused before the configuration is read, so a usage error is not mixed
  // with a warning about the file.
  TOVRA_TRY(CheckArgs(command, parsed.args, lang));
  if (!command.skipPreRun) preRun(session);
  return command.run(session, parsed.args);
}

}  // namespace

int Execute(const Context& context, const std::vector<std::string>& args, const TreeHook& hook) {
  // Declared before the tree because the flags point into the session: the tree is then destroyed
  // first. The session must also stay at this address while the tree is in use.
  Session session(context);
  auto root = rootCmd(session);
  if (hook) hook(*root, session);
  Status status = OkStatus();
  // Only exhausted memory is caught here; other failures are expected to arrive as a Status.
  try {
    status = run(session, *root, args);
  } catch (const std::bad_alloc&) {
    // What held the memory is gone with the unwinding: the message fits.
    status = Error(std::string(session.printer.T("root.outOfMemory")));
  }
  if (status.ok()) return 0;
  reportError(session, status.error());
  return 1;
}

std::unique_ptr<Command> rootCmd(Session& session) {
  auto root = std::make_unique<Command>(
      "tovra", Text{"Tovra: personal environments on your team's Kubernetes cluster",
                    "توفرا: بيئات شخصية على عنقود \u2066Kubernetes\u2069 الخاص بفريقك"});
  root->rule = ArgRule::None;
  root->examples = {
      {{"Sign in to your team's Tovra", "سجّل الدخول إلى خادم توفرا الخاص بفريقك"},
       "tovra login --server https://tovra.example.com"},
      {{"Create an environment for the branch you are on", "أنشئ بيئة للفرع الذي تعمل عليه"}, "tovra up"},
      {{"Check the tovra folder of this repository", "افحص مجلد \u2066tovra\u2069 في هذا المستودع"},
       "tovra validate"},
  };
  Globals& g = session.globals;
  // The returned reference is used at once, by offer or names, before another flag joins the list.
  auto global = [&](std::string* target, const char* name, const char* shorthand, Text help) -> Flag& {
    return root->persistentFlags.emplace_back(Flag{name, shorthand, help, "", false, target});
  };
  global(&g.lang, "lang", "",
         {"output language: en or ar (default from TOVRA_LANG / LANG)",
          "لغة المخرجات: \u2066en\u2069 أو \u2066ar\u2069 (الافتراضي: من \u2066TOVRA_LANG\u2069 أو \u2066LANG\u2069)"})
      .offer({{"en", "English"}, {"ar", "Arabic"}});
  global(&g.server, "server", "",
         {"Tovra URL (default from config or TOVRA_SERVER)",
          "عنوان خادم توفرا (الافتراضي: من الإعدادات أو من \u2066TOVRA_SERVER\u2069)"});
  global(&g.workspace, "workspace", "w", {"workspace (team)", "مساحة العمل (الفريق)"});
  global(&g.app, "app", "a", {"application", "التطبيق"});
  root->persistentFlags.push_back(
      {"json", "", {"machine-readable output", "مخرجات بصيغة \u2066JSON\u2069 تقرؤها البرامج"}, "", false, &g.json});
  global(&g.caFile, "ca-file", "",
         {"PEM file with your internal certificate authority (default from TOVRA_CA_FILE or the saved config)",
          "ملف \u2066PEM\u2069 فيه جهة إصدار الشهادات الداخلية لديك (الافتراضي: من \u2066TOVRA_CA_FILE\u2069 أو من "
          "الإعدادات المحفوظة)"})
      .names(Kind::File);

  // The order of the command table; a builder may give nothing while its
  // command is not part of the program.
  using Builder = std::unique_ptr<Command> (*)(Session&);
  for (Builder build : {loginCmd, upCmd, downCmd, listCmd, logsCmd, syncCmd, extendCmd, terminalCmd, statusCmd,
                        versionCmd, configCmd, appCmd, registryCmd, validateCmd, schemaCmd, envCmd, secretCmd,
                        agentCmd, initCmd, mcpCmd}) {
    if (auto command = build(session)) root->add(std::move(command));
  }
  // These builders take the tree instead of the session. The root lives on the heap, so its
  // address stays the same when the pointer is returned.
  root->add(completionCmd(*root));
  root->add(helpCmd(*root));
  root->add(docsCmd(*root));
  root->add(completeCmd(*root));
  return root;
}

// --- configuration ---

std::string configPath(const Session& session) {
  std::string custom = session.env("TOVRA_CONFIG");
  if (!custom.empty()) return custom;
  std::string home = sys::HomeDir(session.ctx.getenv);
  // With no home folder the path is relative, and resolvePath then places it under the working
  // folder.
  if (home.empty()) return ".tovra/config.json";
  return sys::Join(home, ".tovra/config.json");
}

std::string legacyConfigPath(const Session& session) {
  if (!session.env("TOVRA_CONFIG").empty()) return "";
  std::string dir = sys::UserConfigDir(session.ctx.getenv);
  if (dir.empty()) return "";
  return sys::Join(dir, "tovra/config.json");
}

std::string resolvePath(const Session& session, const std::string& path) {
  // Empty stays empty, so an unset path does not turn into the working folder itself.
  if (path.empty() || path.front() == '/' || session.ctx.workdir.empty()) return path;
  return sys::Join(session.ctx.workdir, path);
}

namespace {

// The largest configuration file read; a real one is well under a kilobyte.
constexpr std::size_t kMaxConfigSize = 1 << 20;

// What went wrong with a JSON text, by place and kind but never by content:
// the library's message quotes the bytes it last read, which may be the token.
std::string jsonFault(const std::string& data, std::size_t byte) {
  // The parser counts bytes from 1 and reports one past the last byte when the text ends too
  // early, so a larger position means a truncated file.
  if (byte > data.size()) return "not valid JSON: the file ends before the JSON does";
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i + 1 < byte; ++i) {
    if (data[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "not valid JSON at line " + std::to_string(line) + ", column " + std::to_string(column);
}

// Decodes the members the record knows; the others are ignored. Every member
// that decodes is kept; the first fault met is returned, "" when there is none.
std::string decodeConfig(const std::string& data, Session& session) {
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(data);
  } catch (const nlohmann::json::parse_error& e) {
    return jsonFault(data, e.byte);
  } catch (const nlohmann::json::exception&) {
    return "not valid JSON";
  }
  // A file holding just null counts as an empty configuration.
  if (doc.is_null()) return "";
  if (!doc.is_object()) return "cannot read " + client::Reader::typeName(doc) + " as the configuration";
  Config& c = session.config;
  std::pair<const char*, std::string*> members[] = {
      {"server", &c.Server}, {"token", &c.Token},      {"expiresAt", &c.ExpiresAt}, {"workspace", &c.Workspace},
      {"application", &c.App}, {"user", &c.User},    {"caFile", &c.CAFile},
  };
  std::string fault;
  for (auto& [key, target] : members) {
    // One reader per member: a fault in one leaves the others to be read.
    client::Reader r(doc, "configuration");
    r.text(key, *target);
    // Later faults are dropped, but their members have still been tried.
    if (!r.ok() && fault.empty()) fault = r.status().error().message();
  }
  return fault;
}

// Whether a failed read says that there is no file there.
bool absent(const Error& err) {
  const auto* detail = err.detail<sys::SysErrorDetail>();
  // ENOTDIR means that a parent in the path is not a folder, so there can be no file below it
  // either.
  return detail != nullptr && (detail->errnum == ENOENT || detail->errnum == ENOTDIR);
}

}  // namespace

// Later steps win over earlier ones: the file fills the record first, then options and environment
// replace members of it. A bad file is reported but does not stop the run, which goes on with the
// members that could be decoded.
void loadConfig(Session& session) {
  std::string path = configPath(session);
  auto data = sys::ReadRegularFile(resolvePath(session, path), kMaxConfigSize);
  // The older file is tried only when the current one is missing. One that exists but cannot be
  // read is reported under its own name instead of being hidden by old settings.
  if (!data.ok() && sys::IsNotExist(data.error())) {
    if (std::string legacy = legacyConfigPath(session); !legacy.empty()) {
      path = legacy;
      data = sys::ReadRegularFile(resolvePath(session, legacy), kMaxConfigSize);
    }
  }
  std::string fault;
  if (data.ok()) {
    fault = decodeConfig(*data, session);
  } else if (!absent(data.error())) {
    fault = sys::FailureReason(data.error());
  }
  if (!fault.empty()) {
    // Kept beyond the warning because checkConfigWritable reads it before a save.
    session.configFault = fault;
    session.configFaultPath = path;
    const ui::Printer& printer = session.printer;
    *session.ctx.err << printer.Format("{}: {}\n", {ui::Own(printer.T("error")), path + " (" + fault + ")"});
  }
  Config& c = session.config;
  // Taken before TOVRA_TOKEN can replace the token, so that a save writes back the file's own
  // token and not the one from the environment.
  session.savedToken = c.Token;
  const Globals& g = session.globals;
  if (!g.server.empty()) c.Server = g.server;
  if (std::string server = session.env("TOVRA_SERVER"); !server.empty() && c.Server.empty()) c.Server = server;
  if (std::string token = session.env("TOVRA_TOKEN"); !token.empty()) c.Token = token;
  if (!g.workspace.empty()) c.Workspace = g.workspace;
  if (!g.app.empty()) c.App = g.app;
}

Status checkConfigWritable(const Session& session) {
  if (session.configFault.empty()) return OkStatus();
  return Error(session.printer.Words("config.unreadable", {session.configFaultPath + " (" + session.configFault + ")"}));
}

Status saveConfig(const Session& session) {
  TOVRA_TRY(checkConfigWritable(session));
  // The target is the current location even when the values were read from the older one, so the
  // first save carries them over. The older file is left as it is.
  std::string path = resolvePath(session, configPath(session));
  // The folder and the file are open to their owner alone because the file holds the token.
  TOVRA_TRY(sys::MkdirAll(sys::Dir(path), 0700));
  const Config& c = session.config;
  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  doc["server"] = c.Server;
  // Code that gets a new token must set savedToken, since a change to config.Token alone is not
  // written.
  doc["token"] = session.savedToken;
  std::pair<const char*, const std::string*> optional[] = {
      {"expiresAt", &c.ExpiresAt}, {"workspace", &c.Workspace}, {"application", &c.App},
      {"user", &c.User},           {"caFile", &c.CAFile},
  };
  for (auto& [key, value] : optional) {
    // Empty members are left out of the file, while server and token are written even when empty.
    if (!value->empty()) doc[key] = *value;
  }
  TOVRA_ASSIGN_OR_RETURN(auto encoded, format::WriteJSON(doc, 2));
  return sys::WriteFileAtomic(path, encoded, 0600, ".config-*.json");
}

Status usableToken(const Session& session) {
  if (IsPrintableASCII(session.config.Token)) return OkStatus();
  const std::string& lang = session.printer.Lang;
  // loadConfig lets a non-empty TOVRA_TOKEN replace the saved token, so when it is set the bad
  // token came from there.
  if (!session.env("TOVRA_TOKEN").empty()) return Error(Say(lang, "token.envControl"));
  return Error(Say(lang, "token.savedControl", {configPath(session)}));
}

Status signedIn(const Session& session) {
  const Config& c = session.config;
  if (c.Server.empty() || c.Token.empty()) return Error(std::string(session.printer.T("noconfig")));
  return usableToken(session);
}

Result<client::Client> api(Session& session) {
  TOVRA_TRY(signedIn(session));
  const Config& c = session.config;
  // Comes before the client exists, so the warning is out before a request can carry the token.
  warnIfPlaintext(session, c.Server);
  std::string caFile = effectiveCAFile(session);
  auto made = client::Client::NewWithCA(c.Server, c.Token, caFile, resolvePath(session, caFile));
  // On failure there is no client to set up, and the error is returned as it came.
  if (made.ok()) {
    made->Timeout = session.ctx.requestTimeout;
    made->Cancel = session.ctx.cancel;
  }
  return made;
}

std::string effectiveCAFile(const Session& session) {
  if (!session.globals.caFile.empty()) return session.globals.caFile;
  if (std::string env = session.env("TOVRA_CA_FILE"); !env.empty()) return env;
  return session.config.CAFile;
}

// --- output ---

namespace {

// The text is built in full before anything is written, so a value that cannot be encoded leaves
// standard output untouched.
template <class J>
Status writeJSON(const Session& session, const J& value) {
  std::string text;
  TOVRA_TRY(format::AppendJSON(text, value, 2));
  text += '\n';
  return writeOut(session, text);
}

}  // namespace

Status writeOut(const Session& session, std::string_view text) { return writeTo(*session.ctx.out, text); }

Status printJSON(const Session& session, const nlohmann::ordered_json& value) { return writeJSON(session, value); }
Status printJSON(const Session& session, const nlohmann::json& value) { return writeJSON(session, value); }

// Adding 1 and then 2 builds "[", a new line with "  1", a comma, and a new line with "  2"; end
// then closes the bracket on its own line. The last argument of AppendJSON nests the item one
// level deep, to match an array printed whole.
Status JSONListWriter::add(const nlohmann::ordered_json& item) {
  text_ += empty_ ? "\n  " : ",\n  ";
  empty_ = false;
  TOVRA_TRY(format::AppendJSON(text_, item, 2, 1));
  // Text gathers until it reaches 65536 bytes, so success here may mean that the item is still
  // waiting. A refused write can therefore show up at a later add or at end.
  if (text_.size() < 65536) return OkStatus();
  Status written = writeOut(session_, text_);
  text_.clear();
  return written;
}

// Must be called once after the last item, also when there was none: it writes what is still held
// and the closing bracket. A list without items becomes "[]" on one line.
Status JSONListWriter::end() {
  text_ += empty_ ? "]\n" : "\n]\n";
  Status written = writeOut(session_, text_);
  text_.clear();
  return written;
}

namespace {

// The host name of an http:// address without port or IPv6 brackets; nothing
// when the address does not read as a URL.
std::optional<std::string> httpHost(const std::string& address) {
  std::string rest = address.substr(7);
  std::string authority = rest.substr(0, rest.find_first_of("/?#"));
  // Anything up to the last @ is user information: "user@localhost" leaves "localhost".
  if (auto at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
  for (unsigned char c : authority) {
    if (c <= ' ' || c == 0x7f) return std::nullopt;
  }
  std::string host, port;
  // For "[::1]:8080" the host is "::1" and the port "8080". After the closing bracket nothing but
  // a port may follow.
  if (authority.starts_with("[")) {
    auto close = authority.find(']');
    if (close == std::string::npos) return std::nullopt;
    host = authority.substr(1, close - 1);
    std::string after = authority.substr(close + 1);
    if (!after.empty() && after.front() != ':') return std::nullopt;
    if (!after.empty()) port = after.substr(1);
  } else if (std::count(authority.begin(), authority.end(), ':') > 1) {
    host = authority;  // a bare IPv6 literal such as ::1
  } else {
    auto colon = authority.find(':');
    host = authority.substr(0, colon);
    if (colon != std::string::npos) port = authority.substr(colon + 1);
  }
  // An empty port passes, as in "localhost:", while "localhost:port" does not. The unsigned type
  // matters because isdigit is undefined for negative values.
  if (!std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); })) return std::nullopt;
  return host;
}

}  // namespace

void warnIfPlaintext(Session& session, const std::string& server) {
  if (session.plaintextWarned) return;
  std::string address = ToLowerASCII(server);
  if (!address.starts_with("http://")) return;
  auto host = httpHost(address);
  if (host && (*host == "localhost" || *host == "127.0.0.1" || *host == "::1")) return;
  // Set only when a warning is due; an https or loopback address does not use up the one warning
  // of the run.
  session.plaintextWarned = true;
  session.printer.Warn("warn.plaintext", {server});
}

}  // namespace tovra::cmd
