// kvxctl's command line.
#include <gtest/gtest.h>

#include "tools/kvxctl/uCtlErrors.h"
#include "tools/kvxctl/uCtlOptions.h"

namespace {

std::string Refusal(const std::vector<std::string>& Args) {
  try {
    ParseCtlOptions(Args);
  } catch (const TCtlError& error) {
    EXPECT_EQ(error.Code(), ceUsage);
    return error.what();
  }
  return "(accepted)";
}

TEST(CtlOptions, OptionsAnywhereAndWindowSwitchesPassThrough) {
  const TCtlOptions options =
      ParseCtlOptions({"--json", "restore", "COM7", "--dry-run", "f.json", "DST", "baudrate=57600",
                       "--itp", "--debug", "--baudrate", "19200"});
  EXPECT_EQ(options.Command, "restore");
  EXPECT_EQ(options.Operands, (std::vector<std::string>{"COM7", "f.json"}));
  EXPECT_TRUE(options.Json);
  EXPECT_TRUE(options.DryRun);
  EXPECT_EQ(options.ControllerArgs(),
            (std::vector<std::string>{"baudrate=57600", "baudrate=19200", "itp"}));
  EXPECT_EQ(options.ProgramArgs("kvxctl"),
            (std::vector<std::string>{"kvxctl", "DST", "baudrate=57600", "DEBUG"}));
}

TEST(CtlOptions, AFileNamedLikeASwitchDoesNotTurnItOn) {
  // The controller turns the 4-20 mA row on for any argument containing "itp".
  const TCtlOptions options = ParseCtlOptions({"backup", "COM1", "itp.json"});
  EXPECT_TRUE(options.ControllerArgs().empty());
  EXPECT_EQ(options.Operands.back(), "itp.json");
}

TEST(CtlOptions, BadCommandLinesAreNamed) {
  EXPECT_EQ(Refusal({}), "no command given (see --help)");
  EXPECT_EQ(Refusal({"erase"}), "unknown command 'erase' (see --help)");
  EXPECT_EQ(Refusal({"show"}), "wrong number of operands for show (see --help)");
  EXPECT_EQ(Refusal({"set", "COM1"}), "wrong number of operands for set (see --help)");
  EXPECT_EQ(Refusal({"list", "--count"}), "--count needs a value (see --help)");
  EXPECT_EQ(Refusal({"watch", "COM1", "--count", "0"}),
            "--count: '0' is not a number from 1 to 1000000000 (see --help)");
  EXPECT_EQ(Refusal({"watch", "COM1", "--csv", "--json"}),
            "--json and --csv exclude each other (see --help)");
  EXPECT_EQ(Refusal({"--verbose", "list"}), "unknown option '--verbose' (see --help)");
  EXPECT_TRUE(ParseCtlOptions({"--help"}).Help);
  EXPECT_EQ(ParseCtlOptions({"watch", "COM1", "--count", "5"}).Count, 5);
}

TEST(CtlOptions, AnAddressOutsideTheModulesOrAMalformedRangeIsAUsageError) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"show", "COM5@254"},
       "'COM5@254' is not CHANNEL or PORT@ADDRESS with an address from 0 to 253 (see --help)"},
      {{"set", "COM5@x", "ch1.unit=mV"},
       "'COM5@x' is not CHANNEL or PORT@ADDRESS with an address from 0 to 253 (see --help)"},
      {{"watch", "@7"},
       "'@7' is not CHANNEL or PORT@ADDRESS with an address from 0 to 253 (see --help)"},
      {{"search", "--addresses", "0-254"},
       "--addresses: '0-254' is not a range of addresses from 0 to 253 (0-253, 1,5,7-12) (see "
       "--help)"},
      {{"search", "--addresses", "12-7"},
       "--addresses: '12-7' is not a range of addresses from 0 to 253 (0-253, 1,5,7-12) (see "
       "--help)"},
      {{"search", "--addresses", "1,,5"},
       "--addresses: '1,,5' is not a range of addresses from 0 to 253 (0-253, 1,5,7-12) (see "
       "--help)"},
      {{"show", "COM5@7", "--addresses", "1"},
       "--addresses is for search, audit, serve and commission only (see --help)"},
      {{"commission", "COM6"}, "commission needs --addresses RANGE (see --help)"},
      {{"audit", "plant", "--listen", ":9731"}, "--listen is for serve only (see --help)"},
      {{"serve", "--period", "0.05"},
       "--period: '0.05' is not a number of seconds from 0.1 to 3600 (see --help)"},
      {{"serve", "--tls-cert", "c.pem"}, "--tls-cert and --tls-key go together (see --help)"},
      {{"commission", "COM6@3", "--addresses", "1-4"},
       "commission takes the bench port alone, without an address (see --help)"},
      {{"commission", "COM6", "--addresses", "1-4", "--speed", "9000"},
       "--speed: 9000 is not a module speed (see --help)"},
      {{"backup", "COM6", "f.json", "--plant", "dir"},
       "--plant is for serve and commission only (see --help)"},
  };
  for (const auto& [args, refusal] : cases) {
    SCOPED_TRACE(args.back());
    EXPECT_EQ(Refusal(args), refusal);
  }
  EXPECT_EQ(ParseCtlOptions({"show", "COM5@0"}).Operands.front(), "COM5@0");
}

TEST(CtlOptions, BadMqttOptionsAreNamedBeforeServing) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"serve", "--mqtt", "http://hall:1883"},
       "--mqtt: 'http://hall:1883' is not a broker URL (mqtt:// or mqtts:// expected)"},
      {{"serve", "--mqtt", "mqtt://kvx:secret@hall"},
       "--mqtt: 'mqtt://kvx:secret@hall' is not a broker URL (give the user with --mqtt-user "
       "and the password in --mqtt-password-file)"},
      {{"serve", "--mqtt", "mqtt://hall", "--mqtt-cafile", "ca.pem"},
       "--mqtt-cafile needs an mqtts:// broker"},
      {{"serve", "--mqtt", "mqtt://hall", "--mqtt-password-file", "pw"},
       "--mqtt-password-file needs --mqtt-user"},
      {{"serve", "--mqtt-discovery"}, "the --mqtt options need --mqtt URL"},
      {{"serve", "--mqtt", "mqtt://hall", "--mqtt-prefix", "kvx/#"},
       "--mqtt-prefix: 'kvx/#' is not a topic prefix (no '+', '#', or '/' at either end)"},
      {{"serve", "--mqtt", "mqtt://hall", "--mqtt-protocol", "3"},
       "--mqtt-protocol: '3' is not 3.1.1 or 5"},
      {{"search", "--mqtt", "mqtt://hall"}, "the --mqtt options are for serve only"},
  };
  for (const auto& [args, refusal] : cases) {
    SCOPED_TRACE(args.back());
    EXPECT_EQ(Refusal(args), refusal + " (see --help)");
  }
  const TMqttSettings taken =
      ParseCtlOptions({"serve", "--mqtt", "mqtts://[::1]", "--mqtt-discovery=ha"}).Mqtt;
  EXPECT_EQ(taken.BrokerText(), "mqtts://[::1]:8883");
  EXPECT_EQ(taken.DiscoveryPrefix, "ha");
}

TEST(CtlOptions, VersionNeedsNoCommand) {
  EXPECT_TRUE(ParseCtlOptions({"--version"}).Version);
  EXPECT_FALSE(ParseCtlOptions({"list"}).Version);
}

}  // namespace
