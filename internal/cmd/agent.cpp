// The agent command: ask, show the agent's answer, and run an action only
// after the user said yes.
#include "internal/cmd/agent.h"

#include <istream>
#include <optional>
#include <vector>

#include "internal/client/api_error.h"
#include "internal/client/client.h"
#include "internal/cmd/root.h"
#include "internal/format/json.h"
#include "internal/format/number.h"
#include "internal/net/http.h"
#include "internal/ui/printer.h"

namespace tovra::cmd {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

// Trailing newlines go first, then each newline left is followed by two spaces. The first line
// gets no indent, so callers put "  " in front themselves: "a\nb\n" becomes "a\n  b".
std::string indent(std::string_view text) {
  while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '\n') out += "  ";
  }
  return out;
}

bool confirmed(std::string_view answer) { return ui::Affirmative(answer); }

// Parses an answer so that its numbers arrive as doubles, which appendValue and ordered count on
// when they call get<double>().
Result<json> parseAgentJSON(std::string_view text) {
  // Integers become decimals before parsing: the parser keeps integers as
  // integers, and an integer cannot be -0.
  return client::ParseJSON(client::MapNumbers(text, [](std::string_view number) {
    std::string out(number);
    // 7 becomes 7.0 and -0 becomes -0.0, which keeps its sign. 1e3 is left alone, since 1e3.0
    // would not be JSON.
    if (number.find_first_of(".eE") == std::string_view::npos) out += ".0";
    return out;
  }));
}

namespace {

// Declared ahead because appendMap and appendValue call each other for nested values.
void appendValue(std::string& out, const json& v);

// Keys and strings go in without quotes or escapes, so {"a":"x","b":[true,null]} gives map[a:x
// b:[true <nil>]].
void appendMap(std::string& out, const json& object) {
  out += "map[";
  bool first = true;
  for (const auto& [key, value] : object.items()) {  // a json object walks its keys in byte order
    if (!first) out += ' ';
    first = false;
    out += key;
    out += ':';
    appendValue(out, value);
  }
  out += ']';
}

void appendValue(std::string& out, const json& v) {
  switch (v.type()) {
    case json::value_t::null: out += "<nil>"; break;
    case json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; break;
    case json::value_t::string: out += v.get_ref<const std::string&>(); break;
    case json::value_t::object: appendMap(out, v); break;
    case json::value_t::array: {
      out += '[';
      for (size_t i = 0; i < v.size(); ++i) {
        if (i > 0) out += ' ';
        appendValue(out, v[i]);
      }
      out += ']';
      break;
    }
    // Numbers end up here. One beyond the range of a double is held as a binary value, on which
    // get<double>() throws; readAction refuses arguments that hold one.
    default: out += format::FormatV(v.get<double>()); break;
  }
}

}  // namespace

// Absent arguments are null and print as map[], the same text appendMap gives for an empty object.
std::string agentArgs(const json& args) {
  std::string out;
  if (args.is_object()) {
    appendMap(out, args);
  } else {
    out = "map[]";
  }
  return out;
}

namespace {

struct agentAction {
  std::string Tool;
  json Args;  // an object, or null when absent
  std::string Why;
};

struct agentMessage {
  std::string Role;
  std::string Content;
  std::optional<agentAction> Action;
};

// Rebuilds a parsed value as ordered_json, so that it can be placed inside a request whose own
// members keep their order. Keys within it stay in the byte order json gave them.
ordered_json ordered(const json& v) {
  if (v.is_object()) {
    ordered_json out = ordered_json::object();
    for (const auto& [key, value] : v.items()) out[key] = ordered(value);
    return out;
  }
  if (v.is_array()) {
    ordered_json out = ordered_json::array();
    for (const auto& item : v) out.push_back(ordered(item));
    return out;
  }
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>();
  return nullptr;
}

ordered_json toJSON(const agentAction& a) {
  ordered_json out = ordered_json::object();
  out["tool"] = a.Tool;
  // Absent and empty arguments are both left out, so an action that came with "args":{} is sent
  // back without the key.
  if (a.Args.is_object() && !a.Args.empty()) out["args"] = ordered(a.Args);
  if (!a.Why.empty()) out["why"] = a.Why;
  return out;
}

ordered_json toJSON(const agentMessage& m) {
  ordered_json out = ordered_json::object();
  out["role"] = m.Role;
  out["content"] = m.Content;
  if (m.Action) out["action"] = toJSON(*m.Action);
  return out;
}

void readAction(client::Reader& r, agentAction& a) {
  r.text("tool", a.Tool);
  // member gives null for an absent or null args and also for one of the wrong type, but in the
  // last case it has recorded a failure that the caller's status() reports.
  if (const json* args = r.member("args", json::value_t::object)) {
    // member checks only that args is an object, so what is nested inside it has to be searched
    // here.
    if (client::HoldsOverflow(*args)) {
      r.fail(r.where() + ".args holds a number beyond the range of a double");
    } else {
      // Copied, because the pointer leads into the parsed reply, which ends with its turn, while
      // the action may stay on in the conversation.
      a.Args = *args;
    }
  }
  r.text("why", a.Why);
}

struct AskReply {
  std::vector<agentMessage> Messages;
  std::optional<agentAction> Pending;
};

// Null is let through because post returns it for an answer without a body. The status is checked
// once, after both reads, since a Reader keeps its first failure and later ones do not replace it.
Result<AskReply> readAskReply(const json& doc) {
  if (!doc.is_null() && !doc.is_object()) return Error("cannot read " + client::Reader::typeName(doc) + " as reply");
  AskReply reply;
  client::Reader top(doc, "reply");
  std::optional<std::vector<agentMessage>> messages;
  top.list<agentMessage>("messages", messages, [](client::Reader& m, agentMessage& message) {
    m.text("role", message.Role);
    m.text("content", message.Content);
    m.object<agentAction>("action", message.Action, readAction);
  });
  // Only this action is put to the user and run. One inside a message is displayed and sent back
  // with the conversation.
  top.object<agentAction>("pending", reply.Pending, readAction);
  TOVRA_TRY(top.status());
  if (messages) reply.Messages = std::move(*messages);
  return reply;
}

// The agent's replies are read from their text, so numbers in arguments keep
// exactly what the server sent.
Result<json> post(client::Client& c, const std::string& path, const ordered_json& body) {
  TOVRA_ASSIGN_OR_RETURN(auto encoded, format::WriteJSON(body, 0));
  TOVRA_ASSIGN_OR_RETURN(auto answer, c.Send("POST", path, encoded));
  if (!answer) return json();  // nothing to decode: an empty reply
  return parseAgentJSON(*answer);
}

// Bounds the questions sent in one command. After the tenth approved action has run and its result
// is shown, the loop ends with OkStatus() and does not ask again.
constexpr int kMaxTurns = 10;

// Each turn sends the whole conversation so far, shows the new messages and stops when no action
// is pending. Otherwise it asks the user, runs the action and adds its result as a tool message,
// which the next turn sends along.
Status runAgent(Session& session, const std::vector<std::string>& args) {
  TOVRA_ASSIGN_OR_RETURN(auto c, api(session));
  const std::string& name = args[0];
  std::string question;
  // Words given unquoted are joined by single spaces: "demo", "is", "it", "up" makes the question
  // "is it up".
  for (size_t i = 1; i < args.size(); ++i) question += (i > 1 ? " " : "") + args[i];
  std::string base = "/environments/" + net::PathEscape(session.config.Workspace) + "/" + net::PathEscape(name) +
                     "/agent";
  const ui::Printer& p = session.printer;
  std::ostream& out = *session.ctx.out;
  std::istream& in = *session.ctx.in;

  std::vector<agentMessage> conversation{{"user", question, std::nullopt}};
  for (int turn = 0; turn < kMaxTurns; ++turn) {
    ordered_json ask = ordered_json::object();
    ask["lang"] = p.Lang.empty() ? "en" : p.Lang;
    ask["messages"] = ordered_json::array();
    for (const auto& m : conversation) ask["messages"].push_back(toJSON(m));
    TOVRA_ASSIGN_OR_RETURN(auto answered, post(c, base, ask));
    TOVRA_ASSIGN_OR_RETURN(auto reply, readAskReply(answered));

    // What the server wrote is shown with its controls escaped: it must not
    // move the cursor, rewrite lines or reorder what the user reads.
    std::string text;
    for (const auto& m : reply.Messages) {
      std::string content = p.Show(ui::Lines(m.Content));
      // Tested before the action, so a tool message is printed as indented output even if it also
      // carries an action.
      if (m.Role == "tool") {
        text += "  " + indent(content) + "\n";
      } else if (m.Action) {
        text += p.Format("\u00b7 {} {}\n", {m.Action->Tool, ui::Own(content)});
      } else {
        text += content + "\n";
      }
    }
    out << text;
    // The messages are kept as received, not as escaped for display, so the server gets its own
    // text back on the next turn.
    conversation.insert(conversation.end(), reply.Messages.begin(), reply.Messages.end());
    if (!reply.Pending) return OkStatus();

    const agentAction& pending = *reply.Pending;
    // The action exactly as it will run: every control shown, even a tab.
    std::string prompt = p.Format("\n{} {}\n{} ", {ui::Own(p.T("agent.wants")), pending.Tool + " " + agentArgs(pending.Args),
                                                  ui::Own(p.T("agent.confirm"))});
    // Flushed because getline waits next, and a prompt still in the buffer would not be seen.
    out << prompt << std::flush;

    std::string answer;
    std::getline(in, answer);  // the end of input ends the line
    // A refusal ends the command with success and sends nothing to the server.
    if (!confirmed(answer)) {
      p.Line("agent.declined");
      return OkStatus();
    }

    ordered_json run = ordered_json::object();
    // Built from the same pending object as the prompt. Its why goes along too, though the prompt
    // leaves it out.
    run["action"] = toJSON(pending);
    TOVRA_ASSIGN_OR_RETURN(auto ran, post(c, base + "/run", run));
    std::string output, error;
    if (!ran.is_null() && !ran.is_object()) return Error("cannot read " + client::Reader::typeName(ran) + " as result");
    client::Reader result(ran, "result");
    result.text("output", output);
    result.text("error", error);
    TOVRA_TRY(result.status());
    // An error the server reports in the result does not end the command. It goes above the
    // output, so "exit 1" and "log" become "exit 1\nlog", and the agent gets both on the next
    // turn.
    std::string shown = error.empty() ? output : error + "\n" + output;
    out << "  " + indent(p.Show(ui::Lines(shown))) + "\n";
    conversation.push_back({"tool", shown, std::nullopt});
  }
  return OkStatus();
}

}  // namespace

std::unique_ptr<Command> agentCmd(Session&) {
  auto cmd = std::make_unique<Command>(
      "agent <name> <question>",
      Text{"Ask the AI agent about your environment. It asks before it changes anything",
           "اسأل وكيل الذكاء الاصطناعي عن بيئتك. يستأذنك قبل أن يغيّر أي شيء"});
  cmd->longHelp = {
      "The agent can reach only this environment. It reads status and logs on its own. Before it runs a command or "
      "restarts or redeploys anything it shows you the exact action and waits for y.",
      "لا يصل الوكيل إلا إلى هذه البيئة. يقرأ حالتها وسجلاتها من تلقاء نفسه، وقبل أن ينفّذ أمرًا أو يعيد تشغيل شيء أو "
      "نشره يعرض عليك الإجراء بعينه وينتظر أن تجيب بنعم."};
  cmd->examples = {
      {{"Ask why a service keeps restarting", "اسأل لماذا يُعاد تشغيل خدمة مرة بعد مرة"},
       "tovra agent login-work \"why does api keep restarting?\""},
      {{"The words of the question may also stand unquoted", "ويمكن كتابة كلمات السؤال دون علامات اقتباس"},
       "tovra agent login-work is the database reachable"},
  };
  // runAgent reads args[0] unchecked and builds the question from the rest, so it needs a name and
  // at least one word.
  cmd->args(ArgRule::AtLeast, 2).takes(Kind::Environment);
  cmd->run = [](Session& session, const std::vector<std::string>& args) { return runAgent(session, args); };
  return cmd;
}

}  // namespace tovra::cmd
