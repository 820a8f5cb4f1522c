// Signing in: through the browser and a loopback listener, a pasted token, a
// session token, or a setup token exchanged for a session.
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "internal/base/strings.h"
#include "internal/cmd/login.h"
#include "internal/cmd/root.h"
#include "internal/net/loopback.h"

namespace tovra::cmd {

// Judges the shape alone: the parts between the dots may be empty, so ".." passes. runLogin uses
// the answer to choose between taking a token as it is and exchanging it as a setup token.
bool looksLikeSession(std::string_view token) {
  auto trimmed = TrimSpace(token);
  return std::count(trimmed.begin(), trimmed.end(), '.') == 2;
}

// The state ties a callback to this one sign-in, so a failing random source ends the login instead
// of yielding a guessable value.
Result<std::string> newState() {
  unsigned char bytes[32];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return Error("generate login state: the random source failed");
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (unsigned char b : bytes) {
    // Old bits are shifted out at the top of the unsigned word, which is harmless: at most 4 bits
    // are pending before a byte is added, so only the low 12 are ever needed.
    bits = (bits << 8) | b;
    count += 8;
    while (count >= 6) {
      count -= 6;
      out += alphabet[(bits >> count) & 63];
    }
  }
  // 32 bytes are 256 bits, which make 42 groups of six with 4 bits over. Those 4 are moved up by
  // two places to form the 43rd character; without this line they would be lost.
  if (count > 0) out += alphabet[(bits << (6 - count)) & 63];
  return out;
}

namespace {

// The value -1 marks a character that is no hex digit; unescape relies on it being negative.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes one component of a query or form body; nothing when an escape is malformed.
std::optional<std::string> unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%') {
      // The bounds are tested before each digit is read, so an escape cut off by the end, as in
      // "%4", counts as malformed just like "%zz". For "%41" the digits give 4 * 16 + 1 = 65, the
      // letter A.
      int hi = i + 1 < s.size() ? hexValue(s[i + 1]) : -1;
      int lo = i + 2 < s.size() ? hexValue(s[i + 2]) : -1;
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      // Skips the two digits; the loop's own step then passes the percent sign.
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

std::map<std::string, std::string> parseForm(std::string_view text) {
  std::map<std::string, std::string> values;
  while (!text.empty()) {
    // With no ampersand left, amp is npos: substr then takes all the remaining text as the pair,
    // and text becomes empty, which ends the loop.
    size_t amp = text.find('&');
    std::string_view pair = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    if (pair.empty()) continue;
    size_t eq = pair.find('=');
    // Splitting comes before decoding, so an escaped %26 or %3D stays part of its name or value. A
    // pair without an equals sign is a name with an empty value.
    auto key = unescape(pair.substr(0, eq));
    auto value = unescape(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    if (!key || !value) continue;
    values.emplace(std::move(*key), std::move(*value));  // the first of a name counts
  }
  return values;
}

// Called from the listener's handler and from the console thread. It takes the mutex itself, so a
// caller must not hold it, and slot must be a member of this same object for the lock to cover it.
void TokenSlots::offer(std::optional<std::string>& slot, std::string token) {
  std::lock_guard lock(mutex);
  if (slot) return;  // one is waiting already: this one is dropped
  // Copied before token is moved from on the next line. Once set, first never changes here, so a
  // later token from the other source fills its own slot but does not replace the winner.
  if (!first) first = token;
  slot = std::move(token);
  arrived.notify_all();
}

namespace {

// Fixed text with its styles inline: it repeats nothing from the request and needs no further
// file, which lets the handler send it under a policy that blocks everything but inline styles.
constexpr const char* kConfirmationPage = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="color-scheme" content="light dark">
<title>Tovra CLI</title>
<style>
  :root { color-scheme: light dark; --bg: #f4f5f7; --card: #ffffff; --text: #1d2430; --muted: #5b6575; --rule: #dde1e7; }
  @media (prefers-color-scheme: dark) {
    :root { --bg: #14171c; --card: #1e232b; --text: #e8ebf0; --muted: #a3acb9; --rule: #333a45; }
  }
  html, body { height: 100%; margin: 0; }
  body { display: flex; align-items: center; justify-content: center; background: var(--bg); color: var(--text);
         font-family: system-ui, -apple-system, "Segoe UI", Roboto, "Noto Sans", "Noto Sans Arabic", sans-serif; }
  main { background: var(--card); border-radius: 12px; padding: 2rem 2.5rem; max-width: 28rem; margin: 1rem;
         box-shadow: 0 2px 12px rgba(0, 0, 0, 0.12); text-align: center; }
  h1 { font-size: 1.3rem; margin: 0 0 0.5rem; }
  p { margin: 0; color: var(--muted); line-height: 1.5; }
  hr { border: none; border-top: 1px solid var(--rule); margin: 1.5rem 0; }
</style>
</head>
<body>
<main>
  <section>
    <h1>The Tovra CLI is signed in</h1>
    <p>You can close this tab and go back to your terminal.</p>
  </section>
  <hr>
  <section lang="ar" dir="rtl">
    <h1>تم تسجيل دخول واجهة توفرا السطرية</h1>
    <p>يمكنك إغلاق هذا التبويب والعودة إلى الطرفية.</p>
  </section>
</main>
</body>
</html>
)";

net::LoopbackServer::Answer plain(int status, std::string message) {
  return {status, {{"Content-Type", "text/plain; charset=utf-8"}, {"X-Content-Type-Options", "nosniff"}},
          std::move(message) + "\n"};
}

// The sizes must match first because CRYPTO_memcmp reads a.size() bytes from both. Its running
// time does not depend on where the contents differ, so the answer time does not reveal how much
// of a guess was right.
bool sameState(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

// Checks the path, method, state and token in that order. Every refusal returns before offer, so a
// stray or wrong request leaves the slots untouched and browserLogin keeps waiting. The handler
// shares ownership of the slots and may outlive the call that made them.
net::LoopbackServer::Handler loginCallback(std::string state, std::shared_ptr<TokenSlots> slots) {
  return [state = std::move(state), slots](const net::LoopbackServer::Request& request) -> net::LoopbackServer::Answer {
    std::string_view target = request.target;
    std::string_view path = target.substr(0, target.find('?'));
    if (path != "/callback") return plain(404, "404 page not found");
    if (request.method != "GET" && request.method != "POST") return plain(405, "method not allowed");
    std::map<std::string, std::string> values;
    if (auto q = target.find('?'); q != std::string_view::npos) values = parseForm(target.substr(q + 1));
    // A body that is too large or of another type is ignored, yet the query still counts.
    if (request.method == "POST" && !request.bodyTooLarge &&
        request.contentType.starts_with("application/x-www-form-urlencoded")) {
      for (auto& [k, v] : parseForm(request.body)) values[k] = v;  // the body wins
    }
    // A missing state reads as an empty string, which cannot equal the 43 characters from
    // newState.
    if (!sameState(values["state"], state)) {
      return plain(403, "this sign-in did not come from the tovra CLI session that is waiting");
    }
    std::string token = values["token"];
    if (token.empty()) return plain(400, "missing token");
    // Refusing here, not only after the wait, lets the sign-in go on and accept a good token
    // later.
    if (!IsPrintableASCII(token)) return plain(400, "the token holds characters that are not printable ASCII");
    slots->offer(slots->browser, std::move(token));
    // The callback address may carry the token in its query, so the browser is told not to pass it
    // on as a referrer and not to store the answer.
    return {200,
            {{"Content-Type", "text/html; charset=utf-8"},
             {"Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'"},
             {"Referrer-Policy", "no-referrer"},
             {"Cache-Control", "no-store"}},
            kConfirmationPage};
  };
}

// The result is dropped on purpose: browserLogin has already printed the address, so the user can
// open it by hand when no browser starts.
void openBrowser(const std::string& url) {
#if defined(__APPLE__)
  (void)sys::StartProcess({"open", url});
#else
  (void)sys::StartProcess({"xdg-open", url});
#endif
}

// Gets a token from whichever comes first, the callback or a pasted line. Both sources run on
// other threads and meet this one only through the shared slots.
Result<std::string> browserLogin(Session& session, const std::string& server) {
  TOVRA_ASSIGN_OR_RETURN(auto state, newState());
  auto slots = std::make_shared<TokenSlots>();
  // The listener has to run before the address is built, because the address contains the one it
  // listens on.
  TOVRA_ASSIGN_OR_RETURN(auto listener, net::LoopbackServer::Start(loginCallback(state, slots), session.ctx.loginListener));

  std::string base = server;
  while (!base.empty() && base.back() == '/') base.pop_back();
  std::string callback = "http://" + listener->address() + "/callback";
  std::string address = base + "/cli-login?callback=" + net::QueryEscape(callback) +
                        "&state=" + net::QueryEscape(state) + "&handoff=post";
  const ui::Printer& p = session.printer;
  p.Line("login.open", {address});
  session.ctx.openBrowser(address);
  p.Line("login.where", {configPath(session)});
  p.Line("login.waiting");
  // Input that is not a terminal is left unread, so piped text is never taken for a token.
  if (session.ctx.stdinIsTerminal) {
    p.Line("login.paste");
    // The reading thread may outlive this call, so it captures the stream pointer and shared slots
    // but not session. The stream itself must stay valid as long as a read may be pending.
    std::istream* in = session.ctx.in;
    // Abandoned, not joined, when the browser answers first.
    std::thread([in, slots] {
      std::string line;
      std::getline(*in, line);
      // A last line that ends without a newline is still complete. A read that fails before the
      // end of input is not, and its partial text must not be offered.
      bool complete = !in->fail() || in->eof();
      std::string token(TrimSpace(line));
      if (!token.empty() && complete) slots->offer(slots->console, std::move(token));
    }).detach();
  }

  std::unique_lock lock(slots->mutex);
  // The predicate is tested before sleeping as well, so a token offered before this line is not
  // missed.
  bool arrived = slots->arrived.wait_for(lock, session.ctx.loginTimeout, [&] { return slots->first.has_value(); });
  std::optional<std::string> token = slots->first;
  // The winner is copied while locked, and the lock is released before Shutdown so that a handler
  // still inside offer can take the mutex and finish.
  lock.unlock();
  listener->Shutdown();
  if (!arrived) return Error(Say(session.printer.Lang, "login.timedOut"));
  // The listener refuses such tokens, so this one was pasted.
  if (!IsPrintableASCII(*token)) return Error(Say(session.printer.Lang, "login.pastedControl"));
  return *token;
}

// Uses a client without a token, since no session exists yet; the setup token travels in the body
// only.
Result<std::string> exchangeSetupToken(Session& session, const std::string& server, const std::string& setupToken) {
  std::string caFile = effectiveCAFile(session);
  TOVRA_ASSIGN_OR_RETURN(auto c, client::Client::NewWithCA(server, "", caFile, resolvePath(session, caFile)));
  c.Timeout = session.ctx.requestTimeout;
  client::ordered_json body = {{"kind", "cli"}, {"token", setupToken}};
  client::json answer;
  TOVRA_ASSIGN_OR_RETURN(auto got, c.Do("POST", "/auth/bootstrap", &body, &answer));
  std::string token;
  // Without a usable object token stays empty, and the check below turns that into an error.
  if (got && answer.is_object()) {
    client::Reader r(answer, "answer");
    r.text("token", token);
    TOVRA_TRY(r.status());
  }
  if (token.empty()) return Error("the server returned no session for the setup token");
  if (!IsPrintableASCII(token)) return Error("the server returned a session token that is not printable ASCII");
  return token;
}

namespace {

struct LoginOptions {
  std::string token, defaultWorkspace, defaultApp;
};

// Nothing is written until /me has accepted the token: each failure before saveConfig returns with
// the stored file unchanged.
Status runLogin(Session& session, const LoginOptions& o) {
  Config& cfg = session.config;
  const std::string server = cfg.Server;
  if (server.empty()) return Error(Say(session.printer.Lang, "login.needsServer"));
  // Before signing in, not after: the new token could not be saved.
  TOVRA_TRY(checkConfigWritable(session));
  std::string token;
  bool setup = false;
  if (!o.token.empty()) {
    if (!IsPrintableASCII(o.token)) return Error(Say(session.printer.Lang, "login.tokenControl"));
    if (looksLikeSession(o.token)) {
      token = o.token;
    } else {
      TOVRA_ASSIGN_OR_RETURN(auto exchanged, exchangeSetupToken(session, server, o.token));
      token = std::move(exchanged);
      setup = true;
    }
  } else {
    TOVRA_ASSIGN_OR_RETURN(auto got, browserLogin(session, server));
    token = std::move(got);
  }
  std::string caFile = effectiveCAFile(session);
  // Stores the CA file in effect, even one that came from the environment, so that later commands
  // can reach the same server without it.
  if (!caFile.empty()) cfg.CAFile = caFile;
  warnIfPlaintext(session, server);
  TOVRA_ASSIGN_OR_RETURN(auto c, client::Client::NewWithCA(server, token, caFile, resolvePath(session, caFile)));
  c.Timeout = session.ctx.requestTimeout;
  client::Me me;
  // Proves that the server accepts the token and supplies the address saved as the user.
  TOVRA_TRY(c.Do("GET", "/me", nullptr, me, "me"));

  cfg.Token = token;
  session.savedToken = token;
  cfg.User = me.Email;
  // An option left out keeps the workspace or application already configured.
  if (!o.defaultWorkspace.empty()) cfg.Workspace = o.defaultWorkspace;
  if (!o.defaultApp.empty()) cfg.App = o.defaultApp;
  TOVRA_TRY(saveConfig(session));
  session.printer.Line("login.done", {me.Email});
  session.printer.Line("login.saved", {configPath(session)});
  if (setup) session.printer.Line("login.setupNote");
  return OkStatus();
}

}  // namespace

// The flags write through raw pointers into the options, and the run function shares their
// ownership, which keeps them alive as long as the command can run.
std::unique_ptr<Command> loginCmd(Session&) {
  auto o = std::make_shared<LoginOptions>();
  auto cmd = std::make_unique<Command>(
      "login", Text{"Sign in through the browser and store a CLI token",
                    "سجّل الدخول عبر المتصفح واحفظ رمز دخول لأداة سطر الأوامر"});
  cmd->examples = {
      {{"Sign in through the browser", "سجّل الدخول عبر المتصفح"}, "tovra login --server https://tovra.example.com"},
      {{"Sign in with a setup token", "سجّل الدخول برمز الإعداد"},
       "tovra login --server https://tovra.example.com --token \"$TOVRA_SETUP_TOKEN\""},
  };
  // Keep this directly before the nonEmpty line, which marks whichever flag was added last.
  cmd->stringFlag(&o->token, "token", "", "",
                  {"use this token instead of the browser flow", "استخدم هذا الرمز بدلًا من تسجيل الدخول عبر المتصفح"});
  // An unset variable in --token "$TOVRA_SETUP_TOKEN" must not start the browser flow.
  cmd->flags.back().nonEmpty = true;
  cmd->stringFlag(&o->defaultWorkspace, "default-workspace", "", "",
                  {"remember this workspace", "اجعل مساحة العمل هذه الافتراضية"});
  cmd->stringFlag(&o->defaultApp, "default-app", "", "", {"remember this application", "اجعل هذا التطبيق الافتراضي"});
  cmd->run = [o](Session& session, const std::vector<std::string>&) { return runLogin(session, *o); };
  return cmd;
}

}  // namespace tovra::cmd
