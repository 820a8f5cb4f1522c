// The forms in which a value holds a password, shared by the tests of the
// detection, of init's drafts and of validate's report.
#pragma once

#include <string>
#include <vector>

namespace tovra::spec::testing {

struct PasswordForm {
  const char* name;
  std::string value;
  std::string password;  // the stretch the detection finds
};

// Every password holds kFragment, which must reach no drafted file, report
// line or finding.
inline constexpr const char* kFragment = "9vTz2";

inline const std::vector<PasswordForm>& PasswordForms() {
  static const std::vector<PasswordForm> forms = {
      {"plain URL", "redis://default:s9vTz2et@cache:6379/0", "s9vTz2et"},
      {"# in the password", "postgres://shop:Xq#9vTz2pw@db:5432/shop", "Xq#9vTz2pw"},
      {"? in the password", "postgres://shop:Xq?9vTz2pw@db:5432/shop", "Xq?9vTz2pw"},
      {"/ in the password", "postgres://shop:Xq/9vTz2pw@db:5432/shop", "Xq/9vTz2pw"},
      {"double quote in the password", "postgres://shop:Xq\"9vTz2pw@db:5432/shop", "Xq\"9vTz2pw"},
      {"single quote in the password", "postgres://shop:Xq'9vTz2pw@db:5432/shop", "Xq'9vTz2pw"},
      {"backtick in the password", "postgres://shop:Xq`9vTz2pw@db:5432/shop", "Xq`9vTz2pw"},
      {"< in the password", "postgres://shop:Xq<9vTz2pw@db:5432/shop", "Xq<9vTz2pw"},
      {"{{ in the password", "postgres://shop:Xq{{9vTz2pw@db:5432/shop", "Xq{{9vTz2pw"},
      {"space in the password", "postgres://shop:Xq 9vTz2pw@db:5432/shop", "Xq 9vTz2pw"},
      {"tab in the password", "postgres://shop:Xq\t9vTz2pw@db:5432/shop", "Xq\t9vTz2pw"},
      {"scheme-relative", "//shop:9vTz2pw@db:5432/shop", "9vTz2pw"},
      {"password in a query", "https://hooks.example.com/notify?password=9vTz2pw", "9vTz2pw"},
      {"JDBC query", "jdbc:postgresql://db:5432/shop?user=shop&password=9vTz2pw&ssl=true", "9vTz2pw"},
      {"JDBC properties", "jdbc:sqlserver://db:1433;databaseName=shop;user=sa;password=9vTz2pw", "9vTz2pw"},
      {"key=value connection string", "host=db port=5432 user=shop password=9vTz2pw dbname=shop", "9vTz2pw"},
      {"quoted key=value password", "host=db password='9v Tz2pw' dbname=shop", "'9v Tz2pw'"},
      {"Go MySQL", "shop:9vTz2pw@tcp(db:3306)/shop?parseTime=true", "9vTz2pw"},
      {"token as the user part", "https://ghp_9vTz2pwAbCdEfGhIjKlMnOpQrStUvWxYz@github.com/org/repo.git",
       "ghp_9vTz2pwAbCdEfGhIjKlMnOpQrStUvWxYz"},
  };
  return forms;
}

// The value double-quoted, with backslash escapes: for an env file or YAML.
inline std::string DoubleQuoted(const std::string& value) {
  std::string out = "\"";
  for (char c : value) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace tovra::spec::testing
