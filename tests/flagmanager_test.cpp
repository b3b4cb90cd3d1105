/*
 * Runs command lines through the flag managers and compares the whole resulting state, not only
 * the option under test. The tables go through CFlagManagerX11: each row's edit turns a default
 * SState into the expected one, and StateOf takes the same snapshot from the manager. The later
 * tests use the base manager, with CHookRecorder noting what reaches its two virtual hooks. The
 * last ones check that the caller's argument array is left in order and that CArguments copies the
 * text.
 */
#include "flagmanager.h"

#include <gtest/gtest.h>

#include <functional>

#include "flagmanager-grab.h"
#include "parse_support.h"

namespace {

// Everything ParseFlags can change, so a case shows every field, not just the one it
// is about.
struct SState {
  // These are the defaults of CFlagManagerX11. The base manager differs in sync, which starts out
  // false there.
  bool showHelp = false;
  bool listOptions = false;
  // Keeps a null address apart from an empty one: ":777" gives an address that is set but empty.
  bool hasAddress = false;
  std::string address;
  int port = -1;
  int priority = 128;
  bool fork = false;
  bool sync = true;
  std::vector<std::string> options;

  // A new field has to be added here, in the printer and in StateOf, or a difference in it goes
  // unnoticed.
  bool operator==(const SState& o) const {
    return showHelp == o.showHelp && listOptions == o.listOptions && hasAddress == o.hasAddress &&
           address == o.address && port == o.port && priority == o.priority && fork == o.fork &&
           sync == o.sync && options == o.options;
  }
};

std::ostream& operator<<(std::ostream& out, const SState& s) {
  out << "{help " << s.showHelp << " list " << s.listOptions << " address "
      << (s.hasAddress ? "\"" + s.address + "\"" : "null") << " port " << s.port << " priority "
      << s.priority << " fork " << s.fork << " sync " << s.sync << " options";
  for (const std::string& o : s.options)
    out << " " << o;
  return out << "}";
}

SState StateOf(const CFlagManager& m) {
  SState s;
  s.showHelp = m.m_showHelp;
  s.listOptions = m.m_listOptions;
  s.hasAddress = m.m_address != nullptr;
  // Building a std::string from a null pointer is undefined, so a missing address shows only in
  // hasAddress.
  if (m.m_address)
    s.address = m.m_address;
  s.port = m.m_port;
  s.priority = m.m_priority;
  s.fork = m.m_fork;
  s.sync = m.m_sync;
  s.options = m.m_options;
  return s;
}

struct SCase {
  std::vector<std::string> args;
  std::string error;                  // empty: nothing thrown
  // Null when the state must equal the defaults, so it is tested before it is called.
  std::function<void(SState&)> edit;  // how the fields differ from the defaults
};

std::ostream& operator<<(std::ostream& out, const SCase& c) {
  for (const std::string& a : c.args)
    out << "[" << a << "]";
  return out;
}

class CommonFlagsTest : public testing::TestWithParam<SCase> {};

TEST_P(CommonFlagsTest, ReadsTheCommandLine) {
  const SCase& c = GetParam();
  CFlagManagerX11 manager;
  EXPECT_EQ(Parse(manager, c.args), c.error);
  SState expected;
  if (c.edit)
    c.edit(expected);
  // Also checked after an error, because options read before it, and sometimes the refused value
  // itself, stay in the manager.
  EXPECT_EQ(StateOf(manager), expected);
}

// The lambda copies the pointer, not the text, so pass string literals or something else that
// outlives the table. Port -1 means that none was given.
auto Address(const char* address, int port = -1) {
  return [=](SState& s) {
    s.hasAddress = true;
    s.address = address;
    s.port = port;
  };
}
auto Priority(int p) {
  return [=](SState& s) { s.priority = p; };
}
// Sync(true) equals the default, so a row expecting it after a lone -y shows only that the word is
// accepted.
auto Sync(bool on) {
  return [=](SState& s) { s.sync = on; };
}

// A number that fits an int is stored before its range is checked, so 256 is refused yet remains
// in the field, while "abc" leaves 128. The prefix picks the base and reading stops at the first
// unfit character: 010 is octal 8, "08" is 0 because 8 is no octal digit, and "12abc" is 12.
INSTANTIATE_TEST_SUITE_P(
    Priority, CommonFlagsTest,
    testing::Values(SCase{{}, "", nullptr}, SCase{{"-p", "255"}, "", Priority(255)},
                    SCase{{"-p", "0"}, "", Priority(0)},
                    SCase{{"-p", "256"}, "Wrong option 256 for argument -p", Priority(256)},
                    SCase{{"-p", "-1"}, "Wrong option -1 for argument -p", Priority(-1)},
                    SCase{{"-p", "300"}, "Wrong option 300 for argument -p", Priority(300)},
                    SCase{{"-p", "abc"}, "Wrong option abc for argument -p", nullptr},
                    SCase{{"-p", "0x10"}, "", Priority(16)}, SCase{{"-p", "010"}, "", Priority(8)},
                    SCase{{"-p", "08"}, "", Priority(0)}, SCase{{"-p", "12abc"}, "", Priority(12)},
                    SCase{{"-p200"}, "", Priority(200)},
                    // Outside int: would wrap to 1 and to 255 on a 64-bit host.
                    SCase{{"-p", "4294967297"}, "Wrong option 4294967297 for argument -p", nullptr},
                    SCase{
                        {"-p", "-4294967041"}, "Wrong option -4294967041 for argument -p", nullptr},
                    SCase{{"-p", "99999999999999999999"},
                          "Wrong option 99999999999999999999 for argument -p",
                          nullptr}));

// The text is split at the first colon, and the number behind it ends at the next character that
// doesn't fit, so "box:777:5" gives port 777. The host is stored before the port is checked and
// survives a refusal. An address without a port leaves the port alone: after "a:1" and then "b" it
// is still 1.
INSTANTIATE_TEST_SUITE_P(
    Address, CommonFlagsTest,
    testing::Values(
        SCase{{"-s", "box"}, "", Address("box")}, SCase{{"-s", "box:777"}, "", Address("box", 777)},
        SCase{{"-s", ":777"}, "", Address("", 777)},
        SCase{{"-s", "box:"}, "Wrong option box: for argument -s", Address("box")},
        SCase{{"-s", "box:65536"}, "Wrong option box:65536 for argument -s", Address("box", 65536)},
        SCase{{"-s", "box:65535"}, "", Address("box", 65535)},
        SCase{{"-s", "box:-1"}, "Wrong option box:-1 for argument -s", Address("box", -1)},
        SCase{{"-s", "box:777:5"}, "", Address("box", 777)},
        SCase{{"-s", "a:1", "-s", "b"}, "", Address("b", 1)},
        SCase{{"-s", "box:4294967297"},
              "Wrong option box:4294967297 for argument -s",
              Address("box")}));

// Only the first word counts and leading spaces are skipped, so "  off  on" is off. Any number but
// zero means on, even -3. A refused word keeps the earlier setting, which is why some rows begin
// with off. The message for three spaces has five in a row, three from the argument and one on
// either side.
INSTANTIATE_TEST_SUITE_P(
    Sync, CommonFlagsTest,
    testing::Values(
        SCase{{"-y", "on"}, "", Sync(true)}, SCase{{"-y", "yes"}, "", Sync(true)},
        SCase{{"-y", "true"}, "", Sync(true)}, SCase{{"-y", "1"}, "", Sync(true)},
        SCase{{"-y", "7"}, "", Sync(true)}, SCase{{"-y", "-3"}, "", Sync(true)},
        SCase{{"-y", "on off"}, "", Sync(true)}, SCase{{"-y", "off"}, "", Sync(false)},
        SCase{{"-y", "no"}, "", Sync(false)}, SCase{{"-y", "false"}, "", Sync(false)},
        SCase{{"-y", "0"}, "", Sync(false)}, SCase{{"-y", "0x0"}, "", Sync(false)},
        SCase{{"-y", "00"}, "", Sync(false)}, SCase{{"-y", "  off  on"}, "", Sync(false)},
        SCase{{"-y", "ON"}, "Wrong value ON for sync mode", nullptr},
        SCase{{"-y", "maybe"}, "Wrong value maybe for sync mode", nullptr},
        SCase{{"-y", ""}, "Wrong value  for sync mode", nullptr},
        SCase{{"-y", "   "}, "Wrong value     for sync mode", nullptr},
        SCase{{"-y", "off", "-y", "maybe"}, "Wrong value maybe for sync mode", Sync(false)},
        // 2^32 would wrap to 0 on a 64-bit host and saturate to on on a 32-bit one.
        SCase{
            {"-y", "off", "-y", "4294967296"}, "Wrong value 4294967296 for sync mode", Sync(false)},
        SCase{{"-y", "off", "-y", "-2147483648"}, "", Sync(true)}));

// Reading ends at the first -h, -l or error. So -h hides a bad priority behind it but not one
// before it, and of -l and -h only the first is noted. Options read up to that point keep their
// effect, as with -p 5 in front of -x. Words that aren't options are skipped wherever they stand.
INSTANTIATE_TEST_SUITE_P(
    Flow, CommonFlagsTest,
    testing::Values(SCase{{"-o", "x=1", "-o", "y=2"},
                          "",
                          [](SState& s) {
                            s.options = {"x=1", "y=2"};
                          }},
                    SCase{{"-f"}, "", [](SState& s) { s.fork = true; }},
                    SCase{{"-h", "-p", "999"}, "", [](SState& s) { s.showHelp = true; }},
                    SCase{{"-p", "999", "-h"}, "Wrong option 999 for argument -p", Priority(999)},
                    SCase{{"-l", "-h"}, "", [](SState& s) { s.listOptions = true; }},
                    SCase{{"-h", "-l"}, "", [](SState& s) { s.showHelp = true; }},
                    SCase{{"-f", "-l", "-x"},
                          "",
                          [](SState& s) {
                            s.fork = true;
                            s.listOptions = true;
                          }},
                    SCase{{"-x"}, "Unkown option x", nullptr},
                    SCase{{"-k", "1"}, "Unkown option k", nullptr},
                    SCase{{"-p"}, "Option prequires an argument", nullptr},
                    SCase{{"-s"}, "Option srequires an argument", nullptr},
                    SCase{{"-o"}, "Option orequires an argument", nullptr},
                    SCase{{"-y"}, "Option yrequires an argument", nullptr},
                    SCase{{"-p", "5", "-x", "-p", "6"}, "Unkown option x", Priority(5)},
                    SCase{{"extra", "-p", "5", "more"}, "", Priority(5)},
                    SCase{{"-f", "extra", "-s", "box"}, "", [](SState& s) {
                            s.fork = true;
                            // Calls the returned edit at once on the same state, adding the
                            // address to the fork flag.
                            Address("box")(s);
                          }}));

// The base manager alone: its own letters, its sync default, and the hooks it offers.
class CHookRecorder : public CFlagManager {
 public:
  // Receives the letters that the base class doesn't handle itself. For a letter without an
  // argument optarg is null, which must not be turned into a std::string, so a marker is recorded
  // instead.
  void ParseFlagsExtended(int& argc, char**& argv, int& c, char*& optarg) override {
    (void)argc, (void)argv;
    m_letters += static_cast<char>(c);
    m_arguments.push_back(optarg ? optarg : "(null)");
  }
  void PostGetopt(int optind, int argc, char** argv) override {
    (void)argv;
    m_postCalls++;
    m_optind = optind;
    m_argc = argc;
  }
  std::string m_letters;
  std::vector<std::string> m_arguments;
  int m_postCalls = 0;
  // Starts at -1, which no real index can be, so a hook that was never called is recognizable.
  int m_optind = -1;
  int m_argc = -1;
};

TEST(CFlagManagerTest, InitialValues) {
  CFlagManager manager;
  EXPECT_FALSE(manager.m_showHelp);
  EXPECT_FALSE(manager.m_listOptions);
  EXPECT_EQ(manager.m_address, nullptr);
  EXPECT_EQ(manager.m_port, -1);
  EXPECT_EQ(manager.m_priority, 128);
  EXPECT_FALSE(manager.m_fork);
  EXPECT_FALSE(manager.m_sync);
  // A colon marks a letter that takes an argument. CFlagManagerX11 has "i:u:q:d" behind these.
  EXPECT_EQ(manager.m_optString, "p:s:o:lhfy:");
  EXPECT_EQ(manager.m_addressText, "");
  EXPECT_TRUE(manager.m_options.empty());
}

TEST(CFlagManagerTest, PostGetoptSeesTheEndOfTheOptions) {
  CHookRecorder manager;
  EXPECT_EQ(Parse(manager, {"word", "-f", "-p", "3"}), "");
  EXPECT_EQ(manager.m_postCalls, 1);
  // The program name and the four words.
  EXPECT_EQ(manager.m_argc, 5);
  // The order becomes prog, -f, -p, 3, word, so the first word that is no option has index 4.
  EXPECT_EQ(manager.m_optind, 4);  // the word is moved behind the options
  // -f and -p belong to the base class and don't reach the extension hook.
  EXPECT_EQ(manager.m_letters, "");
}

TEST(CFlagManagerTest, NoPostGetoptWhenHelpOrListEndsTheReading) {
  for (const char* letter : {"-h", "-l"}) {
    CHookRecorder manager;
    EXPECT_EQ(Parse(manager, {letter}), "");
    // Reading ends early at these letters, so there is no end of the options to report.
    EXPECT_EQ(manager.m_postCalls, 0) << letter;
  }
}

TEST(CFlagManagerTest, LettersOutsideTheBaseAreRefusedUnlessTheSubclassAddsThem) {
  CHookRecorder base;
  EXPECT_EQ(Parse(base, {"-i", "0.5"}), "Unkown option i");

  CHookRecorder extended;
  // Has to happen before parsing: a letter missing from the string is refused and never gets to
  // the hook, as the case above shows.
  extended.m_optString += "i:d";
  EXPECT_EQ(Parse(extended, {"-i", "0.5", "-d", "-f"}), "");
  EXPECT_EQ(extended.m_letters, "id");
  EXPECT_EQ(extended.m_arguments, (std::vector<std::string>{"0.5", "(null)"}));
  // A subclass that adds letters must not cost the base class its own.
  EXPECT_TRUE(extended.m_fork);
}

TEST(CFlagManagerTest, ProcessArgumentsAreNotReordered) {
  std::vector<std::string> storage = {"prog", "word", "-f"};
  std::vector<char*> argv;
  // The pointers lead into the strings of storage, which must not grow or shrink from here on.
  for (std::string& s : storage)
    argv.push_back(&s[0]);
  char* first = argv[1];
  CFlagManager manager;
  // getopt keeps its position in this global. Zero makes glibc start afresh, without leftovers
  // from an earlier parse.
  optind = 0;
  manager.ParseFlags(3, argv.data());
  EXPECT_TRUE(manager.m_fork);
  // -f was found behind a word, for which getopt moves entries of the array it is given. The
  // caller's array keeps its order only if that happened on a copy.
  EXPECT_EQ(argv[1], first);
  EXPECT_STREQ(argv[1], "word");
}

TEST(CArgumentsTest, DeepCopyWithoutTerminator) {
  char a[] = "one";
  char b[] = "two";
  // Exactly two entries and no closing null, so a copy that relied on one would read past the end.
  char* argv[] = {a, b};
  CArguments copy(2, argv);
  ASSERT_EQ(copy.m_argc, 2);
  EXPECT_STREQ(copy.m_argv[0], "one");
  EXPECT_STREQ(copy.m_argv[1], "two");
  // A different address shows that the text was copied, not just the pointer.
  EXPECT_NE(copy.m_argv[0], a);

  // With a count of zero no array is made, although the pointer passed in is valid.
  CArguments empty(0, argv);
  EXPECT_EQ(empty.m_argv, nullptr);
}

}  // namespace
