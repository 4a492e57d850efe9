// Prints a 1,000-row table through the table writer to standard output, as a
// workers or files listing would: the cost measured is building the cells,
// measuring and padding the columns, and one write.
#include <cstdio>
#include <string>

#include "output/console.hpp"
#include "output/table.hpp"

int main(int argc, char** argv) {
    using lmr::output::OutputMode;
    OutputMode mode = argc > 1 && std::string(argv[1]) == "--plain" ? OutputMode::Plain : OutputMode::Human;
    lmr::output::Table table({"ID", "NAME", "CREATED", "UPDATED", "UPDATED BY"});
    for (int i = 0; i < 1000; ++i) {
        char id[40];
        std::snprintf(id, sizeof id, "%08x-4567-89ef-0123-%012x", i * 2654435761u, i);
        table.add_row({id, "worker-" + std::to_string(i) + (i % 7 == 0 ? "-caf\u00e9" : ""), "2024-05-01 12:34:56",
                       "2024-06-0" + std::to_string(i % 9 + 1) + " 08:00:00", i % 3 ? "Ada Lovelace" : "Grace Hopper"});
    }
    auto& console = lmr::output::Console::process();
    auto printed = table.print(console.out, mode);
    return printed ? 0 : 1;
}
