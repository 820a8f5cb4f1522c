// An application's secrets: secret list, set and rm.
#include <cerrno>
#include <cstring>
#include <istream>
#include <string>
#include <vector>

#include "internal/client/client.h"
#include "internal/cmd/resources.h"
#include "internal/cmd/root.h"
#include "internal/net/http.h"
#include "internal/term/term.h"

namespace tovra::cmd {

namespace {

// Standard input is read up to this size; a longer value is refused rather
// than stored cut short.
constexpr size_t kMaxSecretInput = 262144;

// "/workspaces/W/applications/A/secrets", every name one escaped segment.
std::string secretsPath(const Session& session, const std::string& application) {
  // Escaping keeps a slash in the name from adding segments: "a/../b" becomes "a%2F..%2Fb". The
  // path has no slash at its end; list uses it as it is, while set and rm append "/" and the
  // escaped secret name.
  return workspacePath(session.config.Workspace) + "/applications/" + net::PathEscape(application) + "/secrets";
}

// The whole of standard input, without the line ends after it.
Result<std::string> readSecretValue(std::istream& in, std::string_view lang) {
  // One byte more than the limit, so that input of exactly 262144 bytes can be told from longer
  // input without reading the rest of it.
  std::string value(kMaxSecretInput + 1, '\0');
  size_t got = 0;
  // Cleared so that a value left by an earlier call is not reported as the reason for a failed
  // read.
  errno = 0;
  // Ends when the buffer is full or the stream stops. A short read at the end of input sets the
  // stream's fail bit, and gcount() still gives the bytes that arrived with it.
  while (got < value.size() && in) {
    in.read(value.data() + got, static_cast<std::streamsize>(value.size() - got));
    got += static_cast<size_t>(in.gcount());
  }
  // Only bad() counts as an error, since reaching the end of input sets the eof and fail bits in
  // the normal case.
  if (in.bad()) {
    return Error(std::string("read standard input: ") + (errno != 0 ? std::strerror(errno) : "the read failed"));
  }
  // Checked before the line ends are dropped, so 262144 bytes followed by a line feed are refused
  // too.
  if (got > kMaxSecretInput) {
    return Error(Say(lang, "secret.tooLong", {std::to_string(kMaxSecretInput)}));
  }
  // Cuts off the unused zero bytes first; otherwise the last character would be '\0' and no line
  // end would be found. All trailing line ends then go, but other white space stays: "s3cret \r\n"
  // becomes "s3cret ".
  value.resize(got);
  while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
  return value;
}

// The client is obtained before anything is read, so a user who is not signed in gets the error
// without typing a value first.
Status runSecretSet(Session& session, const std::string& application, const std::string& assignment) {
  TOVRA_ASSIGN_OR_RETURN(auto c, api(session));
  std::string name = assignment;
  std::string value;
  // Splits at the first equals sign, so "TOKEN=a=b" sets TOKEN to "a=b". "EMPTY=" sets an empty
  // value and does not read standard input. A value given this way keeps its trailing line ends.
  if (size_t eq = assignment.find('='); eq != std::string::npos) {
    name = assignment.substr(0, eq);
    value = assignment.substr(eq + 1);
  } else {
    // Typed on a console, the value is not shown, as a password prompt does;
    // a pipe or a file is read as it comes.
    std::unique_ptr<term::EchoOff> quiet;
    if (session.ctx.stdinIsTerminal && session.ctx.consoleFd >= 0) {
      auto entered = term::EchoOff::Enter(session.ctx.consoleFd);
      if (entered.ok()) quiet = std::move(*entered);
    }
    // The result is held, not returned at once, so that the echo is restored and the line ended
    // before an error is reported.
    auto read = readSecretValue(*session.ctx.in, session.printer.Lang);
    if (quiet) {
      quiet.reset();
      // The line end typed was not shown either.
      *session.ctx.err << "\n";
    }
    TOVRA_ASSIGN_OR_RETURN(value, std::move(read));
  }
  client::ordered_json body = {{"value", value}};
  // The name is escaped as one path segment. Nothing is asked of the reply but success, so no
  // place for an answer is passed.
  TOVRA_TRY(c.Do("PUT", secretsPath(session, application) + "/" + net::PathEscape(name), &body, nullptr));
  session.printer.Line("secret.saved", {name});
  return OkStatus();
}

}  // namespace

// Builds the group and hands it the three subcommands. The group sets no run of its own; each
// subcommand gets its API client inside its callback, so building the commands contacts no server.
std::unique_ptr<Command> secretCmd(Session&) {
  auto group = std::make_unique<Command>(
      "secret", Text{"Manage an application's secrets, which tovra.env reads as {{ .Secret.NAME }}",
                     "أدِر أسرار التطبيق، التي يقرؤها \u2066tovra.env\u2069 بالصيغة \u2066{{ .Secret.NAME }}\u2069"});
  group->examples = {
      {{"The names of the secrets of storefront", "أسماء أسرار التطبيق \u2066storefront\u2069"},
       "tovra secret list storefront"},
      {{"Set DATABASE_URL: type its value, then Ctrl-D",
        "اضبط \u2066DATABASE_URL\u2069: اكتب قيمته ثم اضغط \u2066Ctrl-D\u2069"},
       "tovra secret set storefront DATABASE_URL"},
  };
  group->args(ArgRule::Group);

  auto list = std::make_unique<Command>(
      "list <application>", Text{"List the names of an application's secrets", "اعرض أسماء أسرار التطبيق"});
  list->examples = {
      {{"The names of the secrets of storefront", "أسماء أسرار التطبيق \u2066storefront\u2069"},
       "tovra secret list storefront"},
  };
  list->args(ArgRule::Exactly, 1);
  list->run = [](Session& session, const std::vector<std::string>& args) -> Status {
    TOVRA_ASSIGN_OR_RETURN(auto c, api(session));
    client::json answer;
    TOVRA_TRY(c.Do("GET", secretsPath(session, args.front()), nullptr, &answer));
    // The optional allows for a reply that carries no list, which is treated as no secrets. The
    // text "secret list" names the reply in decoding errors, as in "secret list.keys[1] is a
    // number, not a string".
    auto keys = client::Decode<std::optional<std::vector<std::string>>>(
        answer, "secret list", [](client::Reader& f, std::optional<std::vector<std::string>>& k) { f.texts("keys", k); });
    if (!keys.ok()) return keys.error();
    if (session.globals.json) {
      // Starts as an array, so that having no names prints [] and not null.
      client::ordered_json names = client::ordered_json::array();
      if (keys->has_value()) {
        for (const auto& key : **keys) names.push_back(key);
      }
      return printJSON(session, names);
    }
    if (!keys->has_value()) return OkStatus();
    std::string text;
    for (const auto& key : **keys) text += session.printer.Format("{}\n", {key});
    *session.ctx.out << text;
    return OkStatus();
  };
  // The group takes ownership; list is null after the move, so it must be fully set up before this
  // line.
  group->add(std::move(list));

  auto set = std::make_unique<Command>(
      "set <application> NAME[=value]",
      Text{"Set a secret. With no value it is read from standard input, so it stays out of your shell history",
           "اضبط سرًّا. إن لم تُعطَ قيمته فإنها تُقرأ من الإدخال القياسي، فلا تبقى في سجل أوامر الطرفية"});
  set->examples = {
      {{"Set DATABASE_URL: type its value, then Ctrl-D",
        "اضبط \u2066DATABASE_URL\u2069: اكتب قيمته ثم اضغط \u2066Ctrl-D\u2069"},
       "tovra secret set storefront DATABASE_URL"},
      {{"Set a key kept in a file", "اضبط مفتاحًا محفوظًا في ملف"},
       "tovra secret set storefront STRIPE_KEY < stripe.key"},
  };
  set->args(ArgRule::Exactly, 2);
  // Both indexes rely on the rule of exactly two arguments above.
  set->run = [](Session& session, const std::vector<std::string>& args) {
    return runSecretSet(session, args[0], args[1]);
  };
  group->add(std::move(set));

  auto rm = std::make_unique<Command>("rm <application> NAME", Text{"Remove a secret", "احذف سرًّا"});
  rm->examples = {
      {{"Remove the secret OLD_TOKEN of storefront", "احذف السر \u2066OLD_TOKEN\u2069 من التطبيق \u2066storefront\u2069"},
       "tovra secret rm storefront OLD_TOKEN"},
  };
  rm->args(ArgRule::Exactly, 2);
  rm->run = [](Session& session, const std::vector<std::string>& args) -> Status {
    TOVRA_ASSIGN_OR_RETURN(auto c, api(session));
    // Success prints nothing. A failed request, such as a 404 for an unknown name, is returned as
    // the command's error.
    TOVRA_TRY(c.Do("DELETE", secretsPath(session, args[0]) + "/" + net::PathEscape(args[1]), nullptr, nullptr));
    return OkStatus();
  };
  group->add(std::move(rm));
  return group;
}

}  // namespace tovra::cmd
