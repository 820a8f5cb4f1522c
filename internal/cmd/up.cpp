// Creating and updating environments: up and sync, and the wait for Ready.
#include <algorithm>
#include <map>

#include "internal/base/strings.h"
#include "internal/client/client.h"
#include "internal/cmd/env.h"
#include "internal/cmd/root.h"
#include "internal/format/duration.h"
#include "internal/format/quote.h"
#include "internal/format/utf8.h"
#include "internal/net/http.h"

namespace tovra::cmd {

using client::Environment;
using client::Override;

// Turns the --set and --build values into one list of overrides, sends it to the platform and, for
// up, polls until the environment is Ready, has Failed or the time is over. parseOverrides and
// parseBuilds read one flag each, and mergeBuilds joins their results for runUp or the handler in
// syncCmd. When creating a named environment meets a 409, runUp falls back to syncOverrides, the
// request that sync makes. A failed or timed-out wait carries the last environment seen, so runUp
// can print it before returning the error.
Result<std::vector<Override>> parseOverrides(std::string_view lang, const std::vector<std::string>& values) {
  std::vector<Override> out;
  for (const auto& value : values) {
    size_t eq = value.find('=');
    // A name must stand before the first '='. "img" has no '=' and "=img" has it at 0; either one
    // fails the whole call, so no partial list is returned.
    if (eq == std::string::npos || eq == 0) {
      return Error(Say(lang, "up.badSet", {format::Quote(value)}));
    }
    Override o;
    o.Name = value.substr(0, eq);
    std::string rest = value.substr(eq + 1);
    size_t comma = rest.find(',');
    // Without a comma, comma is npos and substr takes all of rest as the image.
    o.Image = rest.substr(0, comma);
    // Each pass takes the text between one comma and the next. "api=img:1,A=1,B=x=y" gives the
    // image "img:1" and the variables A="1" and B="x=y", as only the first '=' of a piece splits
    // it. A value cannot hold a comma: in "api=img,A=1,2" the piece "2" has no '=' and is refused.
    while (comma != std::string::npos) {
      size_t next = rest.find(',', comma + 1);
      std::string piece = rest.substr(comma + 1, next == std::string::npos ? std::string::npos : next - comma - 1);
      size_t pieceEq = piece.find('=');
      if (pieceEq == std::string::npos) {
        return Error(Say(lang, "up.badSetEnv", {format::Quote(value)}));
      }
      // A variable given twice for one service keeps its last value.
      o.Env[piece.substr(0, pieceEq)] = piece.substr(pieceEq + 1);
      comma = next;
    }
    out.push_back(std::move(o));
  }
  return out;
}

// Returns an empty optional when the flag was not given, and otherwise a map from service name to
// build. The map leaves one entry for each service, so the last of several values for the same
// service wins.
Result<std::optional<std::map<std::string, client::Build>>> parseBuilds(std::string_view lang,
                                                                        const std::vector<std::string>& values) {
  if (values.empty()) return std::optional<std::map<std::string, client::Build>>();
  std::map<std::string, client::Build> builds;
  for (const auto& value : values) {
    size_t eq = value.find('=');
    // Without '=' eq is npos, so the whole value is the name and Context is left untouched below.
    // " web = ./src " gives "web" and "./src", since both sides are trimmed.
    std::string name(TrimSpace(std::string_view(value).substr(0, eq)));
    if (name.empty()) return Error(Say(lang, "up.badBuild", {format::Quote(value)}));
    client::Build build;
    if (eq != std::string::npos) build.Context = std::string(TrimSpace(std::string_view(value).substr(eq + 1)));
    builds[name] = std::move(build);
  }
  return std::optional(std::move(builds));
}

// Attaches each build to the override of the same service and appends an override without an image
// for each build left over. Overrides for api and web with builds for web, db and cache give api,
// web (with its build), cache, db. Both arguments are taken by value, so their contents can be
// moved out.
std::vector<Override> mergeBuilds(std::vector<Override> overrides,
                                  std::optional<std::map<std::string, client::Build>> builds) {
  if (!builds) return overrides;
  for (auto& o : overrides) {
    auto it = builds->find(o.Name);
    if (it == builds->end()) continue;
    o.Build = std::move(it->second);
    // What stays in the map after this loop is exactly the set of builds that still need an
    // override of their own. If a service appears twice in overrides, the first entry gets the
    // build.
    builds->erase(it);
  }
  for (auto& [name, build] : *builds) {  // std::map walks in ascending byte order
    Override o;
    o.Name = name;
    o.Build = std::move(build);
    overrides.push_back(std::move(o));
  }
  return overrides;
}

// Asks git for the branch of the working directory. This is a best effort: without a way to run
// programs, or when git fails, the result is empty and up goes on with an empty ref.
std::string currentRef(const Session& session) {
  if (!session.ctx.run) return "";
  auto result = session.ctx.run({"git", "rev-parse", "--abbrev-ref", "HEAD"}, session.ctx.workdir);
  if (!result.ok() || result->exitCode != 0) return "";
  return std::string(TrimSpace(result->out));
}

// The two parts are escaped separately, so a slash inside a name cannot be taken for one of the
// separators added here.
std::string environmentPath(const std::string& workspace, const std::string& name) {
  return "/environments/" + net::PathEscape(workspace) + "/" + net::PathEscape(name);
}

// Builds the text of one progress line: minutes and seconds, the count of ready services, and the
// first service that is not ready with its reason if it has one. 65 seconds show as "1:05". There
// is no hours field, so an hour shows as "60:00".
std::string progressLine(const ui::Printer& printer, const Environment& env,
                         std::chrono::system_clock::duration elapsed) {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
  // The system clock can be set back during a wait, which would make the elapsed time negative.
  if (seconds < 0) seconds = 0;
  char clock[32];
  std::snprintf(clock, sizeof clock, "%lld:%02lld", static_cast<long long>(seconds / 60),
                static_cast<long long>(seconds % 60));
  size_t ready = 0, all = 0;
  const client::ServiceEntry* waiting = nullptr;
  // The list of services may be absent; the counts then stay 0 and no service is named.
  if (env.Services) {
    for (const auto& s : *env.Services) {
      ++all;
      if (s.Ready) {
        ++ready;
      } else if (waiting == nullptr) {
        waiting = &s;
      }
    }
  }
  std::string count(printer.T("up.progress"));
  // Each pass fills the first "%d" still left, so the ready count goes in before the total. Every
  // translation of this message must keep that order.
  for (size_t n : {ready, all}) {
    if (auto at = count.find("%d"); at != std::string::npos) count.replace(at, 2, std::to_string(n));
  }
  std::string line = std::string(clock) + " \u00b7 " + count;
  if (waiting != nullptr) {
    line += printer.Format(" \u00b7 {}", {waiting->Name});
    if (!waiting->Waiting.empty()) line += printer.Format(": {}", {waiting->Waiting});
  }
  return line;
}

namespace {

// The live line on standard error: drawn over itself from the start of the
// line, and erased before anything else is printed.
class ProgressLine {
 public:
  // The line relies on a carriage return and an erase sequence, so it is drawn only on a terminal,
  // and not with --json.
  ProgressLine(const Session& session)
      : session_(session), on_(session.ctx.stderrIsTerminal && !session.globals.json) {}
  // Runs on every return from waitReady, early ones included, so the line is gone before the
  // caller prints. If nothing was drawn, no control characters are written.
  ~ProgressLine() {
    if (drawn_) *session_.ctx.err << "\r\x1b[K" << std::flush;
  }
  // The erase sequence after the text removes the tail of a longer previous line. The flush is
  // needed because no newline ends the line.
  void draw(const Environment& env, std::chrono::system_clock::duration elapsed) {
    if (!on_) return;
    *session_.ctx.err << "\r" << progressLine(session_.printer, env, elapsed) << "\x1b[K" << std::flush;
    drawn_ = true;
  }

 private:
  const Session& session_;
  bool on_;
  bool drawn_ = false;
};

}  // namespace

// Polls the environment until its phase settles or the deadline passes. Even a zero timeout makes
// one request, because the deadline is checked after the answer. A failed request ends the wait at
// once with its own error, which waitReady does not wrap in a WaitFailure.
Result<Environment> waitReady(Session& session, client::Client& c, const std::string& workspace,
                              const std::string& name, std::chrono::nanoseconds timeout) {
  const Context& ctx = session.ctx;
  auto start = ctx.now();
  auto deadline = start + timeout;
  ProgressLine progress(session);
  for (;;) {
    // Declared inside the loop so that each answer is read into a new object, with nothing left
    // from the previous poll.
    Environment env;
    TOVRA_TRY(c.Do("GET", environmentPath(workspace, name), nullptr, env, "environment"));
    if (env.Phase == "Ready") return env;
    if (env.Phase == "Failed") return WaitFailure(std::move(env), Error("environment failed")).error();
    // Checked after the phase, so a Ready that arrives late still counts. The sleep below is not
    // shortened to the time remaining, so the wait can run past the deadline by a poll interval
    // and a request.
    if (ctx.now() > deadline) {
      // The message reads env.Phase, so it must be built before env is moved into the failure on
      // the next line.
      Error timedOut(session.printer.Format("timeout waiting for Ready (phase {})", {ui::Plain(env.Phase)}));
      return WaitFailure(std::move(env), std::move(timedOut)).error();
    }
    progress.draw(env, ctx.now() - start);
    ctx.sleep(ctx.pollInterval);
  }
}

// Keeps the message of the cause and attaches a copy of the whole failure, which callers get back
// with detail<WaitFailure>(). It has to be a copy because waitReady calls this on a temporary.
Error WaitFailure::error() const {
  return Error(cause.message(), std::make_shared<WaitFailure>(*this));
}

namespace {

// The printer of the lines that tell how far up or sync got. With --json
// standard output holds the record alone, so they go to standard error.
ui::Printer progressPrinter(const Session& session) {
  // A copy, so redirecting Out here leaves the session's own printer as it was.
  ui::Printer progress = session.printer;
  if (session.globals.json) progress.Out = progress.Err;
  return progress;
}

// Filled by the flags of upCmd; name can also come from the positional argument. timeout stays
// text until runUp parses it.
struct UpOptions {
  std::vector<std::string> set, build, profiles;
  std::string ref, ttl, name, timeout;
  bool terminal = false;
  bool wait = true;
};

// Sends the overrides alone to an existing environment and reads the answer into env.
Status syncOverrides(client::Client& c, const std::string& workspace, const std::string& name,
                     const std::vector<Override>& overrides, Environment& env) {
  ordered_json body = {{"overrides", client::toJSON(overrides)}};
  return c.Do("POST", environmentPath(workspace, name) + "/sync", &body, env, "environment");
}

Status runUp(Session& session, UpOptions& o, const std::vector<std::string>& args) {
  // --name takes precedence; the positional name is used only when that flag is empty.
  if (args.size() == 1 && o.name.empty()) o.name = args.front();
  TOVRA_ASSIGN_OR_RETURN(auto c, api(session));
  const Config& cfg = session.config;
  if (cfg.Workspace.empty() || cfg.App.empty()) {
    return Error(Say(session.printer.Lang, "up.needsApp"));
  }
  // The timeout and both lists are parsed before the first request, so a malformed flag fails
  // before anything is created. This holds for the timeout even when there is no wait.
  TOVRA_ASSIGN_OR_RETURN(auto timeout, format::ParseDuration(o.timeout));
  TOVRA_ASSIGN_OR_RETURN(auto overrides, parseOverrides(session.printer.Lang, o.set));
  TOVRA_ASSIGN_OR_RETURN(auto builds, parseBuilds(session.printer.Lang, o.build));
  std::vector<Override> merged = mergeBuilds(std::move(overrides), std::move(builds));
  std::string ref = o.ref.empty() ? currentRef(session) : o.ref;

  client::EnvironmentCreate create;
  create.Application = cfg.App;
  create.Workspace = cfg.Workspace;
  create.Name = o.name;
  create.Ref = ref;
  // Copied rather than moved, because the fallback to sync below needs the same list again.
  create.Overrides = merged;
  create.TTL = o.ttl;
  create.Terminal = o.terminal;
  create.Profiles = o.profiles;

  ui::Printer progress = progressPrinter(session);
  progress.Line("up.creating", {cfg.App, ref.empty() ? ui::Own(ref) : ui::Arg(ref)});
  Environment env;
  ordered_json body = client::toJSON(create);
  Status created = c.Do("POST", "/environments", &body, env, "environment");
  if (!created.ok()) {
    const auto* apiErr = created.error().detail<client::APIError>();
    // Only a 409 answer for an environment the user named becomes an update; without a name there
    // is nothing to address the sync to. An error without APIError detail, or with another status,
    // is returned as it is.
    if (apiErr == nullptr || apiErr->Status != 409 || o.name.empty()) return created;
    TOVRA_TRY(syncOverrides(c, cfg.Workspace, o.name, merged, env));
  }
  if (o.wait) {
    progress.Line("up.waiting");
    // Workspace and name come from the server's answer, since o.name may be empty when the user
    // gave none.
    auto ready = waitReady(session, c, env.Workspace, env.Name, std::chrono::nanoseconds(timeout));
    if (!ready.ok()) {
      // After a failed phase or a timeout, the last polled environment is printed; after a failed
      // request, the one from the create or sync answer. The wait's error is returned after
      // printing, so the run still fails.
      if (const auto* failure = ready.error().detail<WaitFailure>()) env = failure->last;
      TOVRA_TRY(printEnv(session, env));
      return ready.error();
    }
    env = std::move(*ready);
    progress.Line("up.ready", {env.Name});
  }
  return printEnv(session, env);
}

// The options up and sync share.
constexpr Text kSetHelp{"service=image[,ENV=value...] (repeatable)",
                        "\u2066service=image[,ENV=value...]\u2069 (يمكن تكراره)"};
// U+2066 and U+2069 isolate the left-to-right text, so its brackets and signs keep their order
// inside the Arabic sentence.
constexpr Text kBuildHelp{
    "build this service from source instead of naming an image: service[=context] (repeatable)",
    "ابنِ هذه الخدمة من المصدر بدلًا من تسمية صورة: \u2066service[=context]\u2069 (يمكن تكراره)"};

}  // namespace

// The flags write through raw pointers into the shared options. The run closure holds a shared_ptr
// to them, which keeps those pointers valid after this function returns.
std::unique_ptr<Command> upCmd(Session&) {
  auto o = std::make_shared<UpOptions>();
  auto cmd = std::make_unique<Command>(
      "up [name]", Text{"Create (or update) your environment for the current branch",
                        "أنشئ بيئتك للفرع الحالي (أو حدّثها)"});
  cmd->longHelp = {
      "Creates an environment of the application, redeploying only the services you pass with --set and sharing "
      "everything else with the baseline.\n"
      "\n"
      "For an application made from a tovra folder in full mode, every service is built from the branch and "
      "deployed as your own copy, so there is nothing to --set.\n"
      "\n"
      "A service or definition in a profile of tovra.yaml is deployed only when you choose it with --profile.",
      "ينشئ بيئة للتطبيق، فيعيد نشر الخدمات التي تمررها بالخيار \u2066--set\u2069 وحدها، ويشارك كل ما عداها مع خط "
      "الأساس.\n"
      "\n"
      "في تطبيق مبني من مجلد \u2066tovra\u2069 بالوضع الكامل، تُبنى كل خدمة من الفرع وتُنشر نسخةً خاصة بك، فلا حاجة "
      "إلى \u2066--set\u2069.\n"
      "\n"
      "الخدمة أو التعريف المنتمي إلى مجموعة اختيارية في \u2066tovra.yaml\u2069 لا يُنشر إلا إذا اخترته بالخيار "
      "\u2066--profile\u2069."};
  cmd->examples = {
      {{"Run your own image of payments-api beside the shared services",
        "شغّل صورتك الخاصة من \u2066payments-api\u2069 بجانب الخدمات المشتركة"},
       "tovra up --set payments-api=registry.example.com/shop/payments-api:pr-42"},
      {{"Full mode: build every service from a branch", "الوضع الكامل: ابنِ كل خدمة من فرع"},
       "tovra up login-work --app platform --ref feature/login"},
      {{"Deploy the optional profile \"search\" too", "انشر المجموعة الاختيارية \u2066search\u2069 أيضًا"},
       "tovra up login-work --profile search"},
  };
  cmd->args(ArgRule::AtMost, 1);
  cmd->stringsFlag(&o->set, "set", "", kSetHelp);
  cmd->stringsFlag(&o->build, "build", "", kBuildHelp);
  cmd->stringFlag(&o->ref, "ref", "", "",
                  {"branch or PR ref (default: current git branch)",
                   "الفرع أو مرجع طلب الدمج (الافتراضي: فرع \u2066git\u2069 الحالي)"});
  cmd->stringFlag(&o->ttl, "ttl", "", "",
                  {"time to live, e.g. 48h (default from policy)",
                   "مدة الصلاحية، مثل \u206648h\u2069 (الافتراضي: من السياسة)"});
  cmd->stringFlag(&o->name, "name", "", "",
                  {"environment name (default derived from user and branch)",
                   "اسم البيئة (الافتراضي: مشتق من اسم المستخدم والفرع)"});
  cmd->boolFlag(&o->terminal, "terminal", "",
                {"request web-shell access", "اطلب الوصول إلى واجهة الأوامر عبر الويب"});
  cmd->stringsFlag(&o->profiles, "profile", "",
                   {"deploy this optional profile of the tovra folder too (repeatable)",
                    "انشر أيضًا هذه المجموعة الاختيارية من مجلد \u2066tovra\u2069 (يمكن تكراره)"});
  cmd->boolFlag(&o->wait, "wait", "",
                {"wait until the environment is Ready", "انتظر حتى تصبح البيئة جاهزة (\u2066Ready\u2069)"}, true);
  // UpOptions gives timeout no value of its own, so the default that runUp parses is set here.
  cmd->durationFlag(&o->timeout, "timeout", "", "5m0s", {"how long to wait", "أقصى مدة للانتظار"});
  cmd->run = [o](Session& session, const std::vector<std::string>& args) { return runUp(session, *o, args); };
  return cmd;
}

// Like up, keeps its options alive through the run closure, but it sends one request and does not
// wait for Ready.
std::unique_ptr<Command> syncCmd(Session&) {
  struct Options {
    std::vector<std::string> set, build;
  };
  auto o = std::make_shared<Options>();
  auto cmd = std::make_unique<Command>(
      "sync <name>", Text{"Push new images for your changed services and restart the copies",
                          "ادفع صورًا جديدة للخدمات التي غيّرتها وأعد تشغيل النسخ"});
  cmd->examples = {
      {{"Put a new image of \"api\" into your environment", "ضع صورة جديدة من \u2066api\u2069 في بيئتك"},
       "tovra sync login-work --set api=registry.example.com/shop/api:pr-43"},
      {{"Build \"web\" again from the branch", "أعد بناء \u2066web\u2069 من الفرع"}, "tovra sync login-work --build web"},
  };
  // Requiring exactly one argument is what makes args.front() valid in the handler.
  cmd->args(ArgRule::Exactly, 1).takes(Kind::Environment);
  cmd->stringsFlag(&o->set, "set", "", kSetHelp);
  cmd->stringsFlag(&o->build, "build", "", kBuildHelp);
  cmd->run = [o](Session& session, const std::vector<std::string>& args) -> Status {
    TOVRA_ASSIGN_OR_RETURN(auto c, api(session));
    TOVRA_ASSIGN_OR_RETURN(auto overrides, parseOverrides(session.printer.Lang, o->set));
    TOVRA_ASSIGN_OR_RETURN(auto builds, parseBuilds(session.printer.Lang, o->build));
    Environment env;
    TOVRA_TRY(syncOverrides(c, session.config.Workspace, args.front(),
                            mergeBuilds(std::move(overrides), std::move(builds)), env));
    // Reached only after the request succeeded, as TOVRA_TRY returns early on an error.
    progressPrinter(session).Line("sync.updated");
    return printEnv(session, env);
  };
  return cmd;
}

}  // namespace tovra::cmd
