// The env subcommand set and the paging options, parsed through the real
// tree and read into their records.
#include <gtest/gtest.h>

#include "cli/parser.hpp"
#include "commands/shared/env_command.hpp"
#include "commands/shared/pagination.hpp"
#include "main/startup.hpp"

namespace lmr::commands {
namespace {

// Upper-case hex digits: the records are compared with this same text, so a reader that lowered
// the case would fail the tests.
constexpr const char* kUuid = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";

using EnvCommand = std::variant<env_set::Args, env_list::Args, env_unset::Args, env_pull::Args, env_push::Args>;

// The chosen subcommand's record, after checking that every argument it
// declares is bound to that record.
template <class Record>
EnvCommand read_bound_record(const cli::Matches& leaf) {
    // EXPECT, since ASSERT cannot be used in a function that returns a value. An unbound argument
    // is reported by its id and the loop goes on to the next.
    for (const cli::Arg& arg : leaf.command().args()) EXPECT_TRUE(arg.is_bound_to<Record>()) << arg.id();
    return cli::read<Record>(leaf);
}

// Parses `lmr <group> env <args>` and reads the chosen subcommand's record.
std::expected<EnvCommand, std::string> read_env(std::vector<std::string> args, std::string group = "workers") {
    // Built on the first call and shared by the later ones.
    static const cli::Command root = main::adjust_command_tree_for_experiments({"apps"});
    std::vector<std::string> argv{"lmr", group, "env"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto outcome = cli::parse(root, argv, MapEnv{});
    if (auto* e = std::get_if<cli::UsageError>(&outcome)) return std::unexpected(e->message);
    // One step each for the group, `env` and the subcommand: `lmr workers env rm KEY` ends at
    // `unset`. The reference leads into `outcome`, which has to live until the record is read.
    const cli::Matches& leaf = *std::get<cli::Matches>(outcome).subcommand()->subcommand()->subcommand();
    EXPECT_TRUE(leaf.command().reader()) << "no handler mounted";
    // The command's own name, not the word typed: for `rm` it is "unset". Otherwise the aliases
    // would fall through to the push record at the end.
    std::string_view name = leaf.command().name();
    if (name == "set") return read_bound_record<env_set::Args>(leaf);
    if (name == "list") return read_bound_record<env_list::Args>(leaf);
    if (name == "unset") return read_bound_record<env_unset::Args>(leaf);
    if (name == "pull") return read_bound_record<env_pull::Args>(leaf);
    // Whatever matched no name above is read as push, so a new subcommand needs its own line
    // before this one.
    return read_bound_record<env_push::Args>(leaf);
}

TEST(EnvCommand, ReadsEachSubcommand) {
    auto set = std::get<env_set::Args>(*read_env({"set", "A=1", "B=2", "C"}));
    EXPECT_EQ(set.worker_id, std::nullopt);
    // "C" has no `=` and still gets through: parsing neither splits the pairs nor checks their
    // form.
    EXPECT_EQ(set.vars, (std::vector<std::string>{"A=1", "B=2", "C"}));
    // A bare UUID before the pairs is a pair, not the worker.
    EXPECT_EQ(std::get<env_set::Args>(*read_env({"set", kUuid, "A=1"})).vars, (std::vector<std::string>{kUuid, "A=1"}));
    EXPECT_EQ(std::get<env_set::Args>(*read_env({"set", "--worker-id", kUuid, "A=1"})).worker_id, kUuid);

    // Unlike `set`, `list` takes a bare UUID as the worker.
    auto list = std::get<env_list::Args>(*read_env({"ls", kUuid, "--json"}));
    EXPECT_EQ(list.worker_id, kUuid);
    EXPECT_TRUE(list.json);
    EXPECT_FALSE(list.plain);
    EXPECT_TRUE(std::holds_alternative<env_list::Args>(*read_env({"list"})));

    EXPECT_EQ(std::get<env_unset::Args>(*read_env({"rm", "KEY"})).key, "KEY");
    EXPECT_EQ(std::get<env_unset::Args>(*read_env({"delete", "KEY"})).key, "KEY");

    auto pull = std::get<env_pull::Args>(*read_env({"pull"}));
    // The default, as no `--file` was given.
    EXPECT_EQ(pull.file, ".env");
    EXPECT_FALSE(pull.no_file);
    EXPECT_FALSE(pull.yes);
    EXPECT_TRUE(std::get<env_pull::Args>(*read_env({"pull", "--no-file"})).no_file);

    auto push = std::get<env_push::Args>(*read_env({"push", "--file", "prod.env", "--yes"}));
    EXPECT_EQ(push.file, "prod.env");
    EXPECT_TRUE(push.yes);

    // The apps mount reads into the same records.
    EXPECT_EQ(std::get<env_unset::Args>(*read_env({"rm", "--worker-id", kUuid, "KEY"}, "apps")).worker_id, kUuid);
    EXPECT_EQ(std::get<env_pull::Args>(*read_env({"pull", "--yes"}, "apps")).file, ".env");
}

TEST(EnvCommand, UsageErrors) {
    EXPECT_EQ(read_env({"set"}).error(), "the following required arguments were not provided:\n  <VARS>...");
    EXPECT_EQ(read_env({"unset"}).error(), "the following required arguments were not provided:\n  <KEY>");
    EXPECT_EQ(read_env({"list", "--json", "--plain"}).error(), "the argument '--json' cannot be used with '--plain'");
    // Only a typed `--file` conflicts. `pull --no-file` alone parses although `file` has the
    // default ".env"; typing that same value is refused.
    EXPECT_EQ(read_env({"pull", "--no-file", "--file", ".env"}).error(),
              "the argument '--no-file' cannot be used with '--file <FILE>'");
    EXPECT_EQ(read_env({"list", kUuid, kUuid}).error(), "unexpected argument '" + std::string(kUuid) + "' found");
    EXPECT_EQ(read_env({"lst"}).error(), "unrecognized subcommand 'lst'");
    EXPECT_EQ(read_env({"unset", "--worker-id", "my-worker", "KEY"}).error(),
              "invalid value 'my-worker' for '--worker-id <WORKER_ID>': Invalid worker ID `my-worker`. Expected a UUID. "
              "Hint: Pass the worker ID, not the worker name. Run `lmr workers list` to look up the correct ID.");
}

TEST(Pagination, PageSizeValues) {
    EXPECT_EQ(parse_page_size_arg("1"), 1u);
    EXPECT_EQ(parse_page_size_arg("100"), 100u);
    EXPECT_EQ(parse_page_size_arg("+7"), 7u);
    EXPECT_EQ(parse_page_size_arg("007"), 7u);
    // The last one is the largest 64-bit unsigned value: it still reads as a number, so it gets
    // the range message, while the 25 digits in the next list overflow and count as no integer.
    for (const char* range : {"0", "101", "+0", "18446744073709551615"}) {
        EXPECT_EQ(parse_page_size_arg(range).error(), "page size must be between 1 and 100") << range;
    }
    for (const char* refused : {"-5", "5x", "1e2", "", "+", "-", " 5", "5 ", "++5", "1234567890123456789012345"}) {
        EXPECT_EQ(parse_page_size_arg(refused).error(), "page size must be a positive integer") << refused;
    }
}

TEST(Pagination, HostCommandReadsTheGroup) {
    cli::Command host("list");
    // The member pointers name the fields that receive the two values; `read` below then fills a
    // PaginationArgs from them.
    add_pagination_args(host, &PaginationArgs::page_size, &PaginationArgs::cursor);
    auto read = [&](std::vector<std::string> argv) -> std::expected<PaginationArgs, std::string> {
        argv.insert(argv.begin(), "list");
        auto outcome = cli::parse(host, argv, MapEnv{});
        if (auto* e = std::get_if<cli::UsageError>(&outcome)) return std::unexpected(e->message);
        return cli::read<PaginationArgs>(std::get<cli::Matches>(outcome));
    };
    EXPECT_EQ(read({})->page_size, 100u);
    EXPECT_EQ(read({})->cursor, std::nullopt);
    // The cursor is kept byte for byte, with its outer spaces.
    EXPECT_EQ(read({"--cursor", " opaque= "})->cursor, " opaque= ");
    EXPECT_EQ(read({"--page-size=+7"})->page_size, 7u);
    EXPECT_EQ(read({"--page-size", "0"}).error(), "invalid value '0' for '--page-size <PAGE_SIZE>': page size must be between 1 and 100");
    // After a space, "-5" is not taken as the value, so parse_page_size_arg never sees it and its
    // own message for "-5" does not appear.
    EXPECT_EQ(read({"--page-size", "-5"}).error(), "a value is required for '--page-size <PAGE_SIZE>' but none was supplied");
    // The host was given no about text here; adding the group sets it.
    EXPECT_EQ(host.about_text(), "Shared CLI arguments for cursor-paginated list commands");
}

}  // namespace
}  // namespace lmr::commands
