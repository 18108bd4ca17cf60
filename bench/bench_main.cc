// korvel_bench: measures the actions a user's clicks run, through App::execute, on a generated
// busy-shop workspace, and the same writes done directly in SQLite beside them.
//
//   korvel_bench [--scale X] [--repetitions N]
//
// The generated workspace is cached in build/bench-data (keyed by scale, seed and generator
// version) and copied to a scratch folder for every run, so measuring never changes the cache.

#include <malloc.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "app/app.h"
#include "backup/sealed_file.h"
#include "base/failure.h"
#include "base/record_id.h"
#include "bench/generator.h"
#include "storage/migrate.h"

namespace fs = std::filesystem;
using namespace korvel;

namespace {

// Fixed seed: with the scale and the generator version it names the cached workspace, so the same
// options always find the same folder.
constexpr uint64_t kSeed = 20261214;
// Given to the generator for the admin account and sent again by every login below; the two must
// match or login fails and the run dies.
constexpr const char* kPassword = "bench-password-2026";
// Used to seal each backup and again to restore it, and as the input of the timed key derivation.
constexpr const char* kPassphrase = "bench passphrase 2026";
constexpr int64_t kDay = 86400;
// Compared at the end with getrusage's maximum resident size; a miss changes the final verdict
// line but not the exit status.
constexpr double kMaxRssMb = 400;  // the whole process's peak over every measurement

using Steady = std::chrono::steady_clock;

// Milliseconds from a monotonic clock, so wall-clock adjustments during a run cannot skew a
// sample.
double elapsed_ms(Steady::time_point since) {
  return std::chrono::duration<double, std::milli>(Steady::now() - since).count();
}

// Only these two figures survive; the raw samples are dropped once summarised.
struct Timing {
  double median = 0;
  double p95 = 0;
};

// Median and 95th percentile (nearest rank) of the samples.
Timing summarise(std::vector<double> samples) {
  // The samples arrive by value, so sorting here leaves the caller's vector untouched; every
  // caller passes at least one sample, since repetitions is at least 1.
  std::sort(samples.begin(), samples.end());
  const std::size_t n = samples.size();
  // With 10 samples the median is the mean of sorted positions 4 and 5; with 3 samples it is
  // position 1.
  const double median = n % 2 == 1 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2.0;
  const std::size_t rank = (95 * n + 99) / 100;  // ceil(0.95 n)
  // For n=10, rank (950+99)/100 = 10 picks the largest sample; for n=20, rank 19 picks the second
  // largest; for n=1, rank 1 picks the only one.
  return {median, samples[std::max<std::size_t>(rank, 1) - 1]};
}

// Runs `step` `repetitions` times; `prepare` (untimed) runs before each.
Timing measure(int repetitions, const std::function<void(int)>& step,
               const std::function<void(int)>& prepare = nullptr) {
  // One sample per repetition; the clock starts after prepare returns, so setup time never enters
  // a sample.
  std::vector<double> samples;
  for (int n = 0; n < repetitions; ++n) {
    // prepare and step get the same index, so a prepare can set up state (an id, a token) that the
    // matching step consumes.
    if (prepare) prepare(n);
    const auto start = Steady::now();
    step(n);
    samples.push_back(elapsed_ms(start));
  }
  return summarise(std::move(samples));
}

// This process's resident memory in MB: "VmRSS:" now, or "VmHWM:" the peak since reset_peak.
double resident_mb(std::string_view field) {
  // Linux-specific: the kernel's per-process status text.
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // A line reads like "VmRSS:   123456 kB": stod skips the spaces and stops at " kB", so 123456
    // / 1024 gives about 120.6 MB.
    if (line.starts_with(field)) return std::stod(line.substr(field.size())) / 1024.0;
  }
  // Field absent or file unreadable: reported as 0 instead of failing the run.
  return 0;
}

// Starts a new peak: the kernel forgets the highest resident size so far, and the allocator hands
// back what it no longer uses, so each measurement starts from the resting size.
double reset_peak() {
  // Freed heap pages go back to the kernel first, so the resting size excludes memory the
  // allocator still held from earlier steps.
  malloc_trim(0);
  // Writing 5 to clear_refs resets VmHWM to the current resident size; the temporary stream
  // flushes and closes at the end of this statement.
  std::ofstream("/proc/self/clear_refs") << "5";
  // The resting size after the reset, which callers subtract from a later VmHWM reading.
  return resident_mb("VmRSS:");
}

// std::exit runs atexit handlers and flushes stdio but does not unwind, so destructors of local
// objects such as the App or a Direct connection do not run.
[[noreturn]] void die(const std::string& message) {
  std::cerr << "korvel_bench: " << message << "\n";
  std::exit(1);
}

// For calls whose answer is needed later: any failure ends the run; the answer comes from the
// reply's value or, when the reply holds it already serialized in written, from parsing that text.
json must(App& app, std::string_view action, std::string_view token, const json& payload) {
  Reply reply = app.execute(action, token, payload);
  if (!reply.ok) die(std::string(action) + " failed: " + reply.error);
  return reply.written.empty() ? std::move(reply.value) : json::parse(reply.written);
}

// A measured call: the answer as the bridges take it, never parsed again.
void answer(App& app, std::string_view action, std::string_view token, const json& payload) {
  // Only ok is checked, so the time measured is execute's own, without turning written text back
  // into JSON.
  const Reply reply = app.execute(action, token, payload);
  if (!reply.ok) die(std::string(action) + " failed: " + reply.error);
}

// A raw connection configured as the application configures its own, for the direct writes.
class Direct {
 public:
  // Read-write without create: the file must already exist, here the scratch copy, or the run
  // dies.
  explicit Direct(const fs::path& file) {
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI, nullptr) !=
        SQLITE_OK) {
      die("cannot open " + file.string());
    }
    // Waits up to 60 s for locks, since the App keeps its own connections to the same file while
    // this one writes.
    sqlite3_busy_timeout(db_, 60000);
    // Foreign keys, WAL and full sync make each direct COMMIT pay the same checks and durability
    // cost as the application's writes.
    run("PRAGMA foreign_keys=ON; PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;");
  }
  // Every kept statement is finalized before closing; SQLite will not fully close a connection
  // that still has unfinalized statements.
  ~Direct() {
    for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
    sqlite3_close(db_);
  }
  // Not copyable: a copy would finalize and close the same handles twice.
  Direct(const Direct&) = delete;
  Direct& operator=(const Direct&) = delete;

  void run(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) die(sqlite3_errmsg(db_));
  }
  // The first column of the first row of `sql`, as text.
  std::string text(const char* sql) {
    // Prepared and finalized here, not kept, since these are one-off reads.
    sqlite3_stmt* statement = nullptr;
    // A query returning no row is treated as an error, so callers always get a value; a NULL first
    // column becomes an empty string.
    if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK ||
        sqlite3_step(statement) != SQLITE_ROW) {
      die(sqlite3_errmsg(db_));
    }
    const auto* value = sqlite3_column_text(statement, 0);
    std::string result = value ? reinterpret_cast<const char*>(value) : "";
    sqlite3_finalize(statement);
    return result;
  }
  // One prepared (and kept) statement, bound to text and integer values in order, stepped once.
  void exec(const std::string& sql, const std::vector<std::variant<int64_t, std::string>>& values) {
    // The reference points into the map slot: the first call with a given SQL text inserts a null
    // entry that prepare then fills, and later calls with the same text reuse the kept statement.
    sqlite3_stmt*& statement = statements_[sql];
    if (statement == nullptr &&
        sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      die(sqlite3_errmsg(db_));
    }
    // Reset lets a statement stepped earlier run again; every parameter is bound afresh by the
    // loop below.
    sqlite3_reset(statement);
    for (std::size_t n = 0; n < values.size(); ++n) {
      // SQLite parameters are 1-based, so values[0] binds ?1.
      const int index = static_cast<int>(n + 1);
      if (const auto* number = std::get_if<int64_t>(&values[n])) {
        // The variant picks the binding: int64_t binds as an integer, string as text.
        sqlite3_bind_int64(statement, index, *number);
      } else {
        const std::string& text = std::get<std::string>(values[n]);
        // SQLITE_TRANSIENT makes SQLite copy the text, so callers may pass temporaries that die
        // right after this call.
        sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
      }
    }
    // Stepped once, enough for INSERT and UPDATE; a returned row is accepted but not read.
    const int rc = sqlite3_step(statement);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) die(sqlite3_errmsg(db_));
  }

 private:
  sqlite3* db_ = nullptr;
  // Keyed by exact SQL text, so two spellings of one statement are prepared separately.
  std::map<std::string, sqlite3_stmt*> statements_;
};

// One line of the final table.
struct Row {
  std::string action;
  Timing timing;
  std::optional<Timing> direct;  // the same writes straight into SQLite
  std::string target;            // empty: no target
  // Defaults to true, so a row without a target never fails the final verdict.
  bool pass = true;
  std::string note;
};

// Two decimals below 10 ms, one above: 9.876 prints "9.88", 12.34 prints "12.3".
std::string format_ms(double ms) {
  char text[32];
  std::snprintf(text, sizeof text, ms < 10 ? "%.2f" : "%.1f", ms);
  return text;
}

// The direct and ratio columns stay blank for rows without a direct timing.
void print_table(const std::vector<Row>& rows) {
  std::printf("%-34s %10s %10s %10s %8s  %-16s %s\n", "action", "median ms", "p95 ms", "direct ms",
              "ratio", "target", "result");
  for (const Row& row : rows) {
    // Ratio is the App's median over the direct median: 4.2 ms against 1.4 ms prints "3.00x". PASS
    // or MISS appears only when the row has a target.
    std::printf("%-34s %10s %10s %10s %8s  %-16s %s%s%s\n", row.action.c_str(),
                format_ms(row.timing.median).c_str(), format_ms(row.timing.p95).c_str(),
                row.direct ? format_ms(row.direct->median).c_str() : "",
                row.direct ? (format_ms(row.timing.median / row.direct->median) + "x").c_str() : "",
                row.target.c_str(), row.target.empty() ? "" : (row.pass ? "PASS" : "MISS"),
                row.note.empty() ? "" : "  ", row.note.c_str());
  }
}

// Resolves the running binary through /proc, so the cache location follows the executable, not the
// working directory.
fs::path executable_folder() { return fs::read_symlink("/proc/self/exe").parent_path(); }

// The cached workspace for these options, generated (in a child process, so its memory does not
// count as the measured process's peak) when missing.
fs::path cached_workspace(double scale, UnixSeconds now, double& generate_seconds) {
  // Scale 0.5 gives a key starting "scale-0.5-seed-", then the seed and "-v" with the generator
  // version; changing any of them lands in a new folder.
  char key[96];
  std::snprintf(key, sizeof key, "scale-%g-seed-%llu-v%d", scale,
                static_cast<unsigned long long>(kSeed), bench::kGeneratorVersion);
  // The cache sits in bench-data beside the executable's own folder.
  const fs::path folder = executable_folder().parent_path() / "bench-data" / key;
  generate_seconds = 0;
  // rental.db under the final name marks a finished cache, since it only appears there through the
  // rename below.
  if (fs::exists(folder / "rental.db")) return folder;

  // Generation writes into a ".partial" sibling; anything left from an interrupted run is wiped
  // first.
  const fs::path partial = folder.string() + ".partial";
  fs::remove_all(partial);
  fs::create_directories(partial);
  std::printf("Generating the workspace at scale %g ...\n", scale);
  // Flushed before fork so the buffered message is not copied into the child and printed twice.
  std::fflush(stdout);
  const auto start = Steady::now();
  // The child generates while the parent only waits, so the generator's allocations never enter
  // the parent's resident size.
  const pid_t child = fork();
  if (child < 0) die("fork failed");
  if (child == 0) {
    try {
      bench::GeneratorOptions options;
      options.scale = scale;
      options.seed = kSeed;
      options.now = now;
      options.password = kPassword;
      bench::GeneratedWorkspace made;
      {
        // The database lives in its own scope so it is closed before the counts are printed and
        // the child exits.
        const std::unique_ptr<Database> db = open_database(partial);
        made = bench::generate_workspace(*db, options);
      }  // closing the last connection folds the WAL into rental.db
      std::printf(
          "Generated %lld customers, %lld products, %lld assets, %lld bookings, %lld lines, "
          "%lld returns, %lld ledger entries, %lld audit rows\n",
          static_cast<long long>(made.customers), static_cast<long long>(made.products),
          static_cast<long long>(made.assets), static_cast<long long>(made.bookings),
          static_cast<long long>(made.lines), static_cast<long long>(made.returns),
          static_cast<long long>(made.ledger), static_cast<long long>(made.audit));
      std::fflush(stdout);
      // _exit skips atexit handlers and stdio flushing inherited from the parent, which is why
      // stdout is flushed just above.
      _exit(0);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "korvel_bench: generation failed: %s\n", error.what());
      // Any exception in the child becomes exit status 1, which the parent turns into its own
      // failure.
      _exit(1);
    }
  }
  int status = 0;
  // A non-zero exit and a death by signal both count as failure.
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die("generation failed");
  // Covers fork, generation and the child's exit.
  generate_seconds = elapsed_ms(start) / 1000.0;
  // The folder takes its final name only once generation has succeeded.
  fs::rename(partial, folder);
  return folder;
}

// Values read once from the generated workspace.
struct Sample {
  // The first of products: the quantity product on the most booking lines.
  std::string busy_product;
  // Up to three, most-booked first; each new booking gets one line of each.
  std::vector<std::string> products;  // quantity products for new bookings
  std::string customer;               // the customer with the most bookings
  std::string customer_name;
  std::string customer_phone;
  std::string customer_email;
  std::string product_name;  // of the busiest product, for the pickers' searches
  // From the first product by name that has any asset; empty only when no product has one.
  std::string asset_tag;
  // Up to 200 ids; booking.detail cycles through them by repetition index.
  std::vector<std::string> bookings;  // ids for booking.detail, with lines, returns and ledger
  // Ends as the snapshot of the last booking read, copied verbatim into every directly inserted
  // booking.
  std::string snapshot;               // a stored snapshot, for the direct inserts
};

Sample read_sample(const fs::path& file) {
  // Read-only connection: sampling cannot change the scratch copy.
  sqlite3* db = nullptr;
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  Sample sample;
  // Runs a query and hands each row to row; a prepare error ends the run, an empty result just
  // calls row zero times.
  const auto each = [&](const char* sql, const std::function<void(sqlite3_stmt*)>& row) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) die(sqlite3_errmsg(db));
    while (sqlite3_step(statement) == SQLITE_ROW) row(statement);
    sqlite3_finalize(statement);
  };
  // NULL columns become empty strings.
  const auto text = [](sqlite3_stmt* statement, int column) {
    const auto* value = sqlite3_column_text(statement, column);
    return value ? std::string(reinterpret_cast<const char*>(value)) : std::string();
  };
  // Counts booking lines per quantity-tracked product and keeps the three with the most.
  each(
      "SELECT product_id FROM booking_items i JOIN products p ON p.id=i.product_id WHERE "
      "p.tracking='quantity' GROUP BY product_id ORDER BY COUNT(*) DESC LIMIT 3",
      [&](sqlite3_stmt* s) { sample.products.push_back(text(s, 0)); });
  // Without such a product no booking payload could be built.
  if (sample.products.empty()) die("the workspace has no booked quantity products");
  sample.busy_product = sample.products[0];
  // The customer with the most bookings, with the contact details the searches below type in.
  each(
      "SELECT customer_id,p.name,p.phone,p.email FROM bookings b JOIN parties p ON "
      "p.id=b.customer_id GROUP BY customer_id ORDER BY COUNT(*) DESC LIMIT 1",
      [&](sqlite3_stmt* s) {
        sample.customer = text(s, 0);
        sample.customer_name = text(s, 1);
        sample.customer_phone = text(s, 2);
        sample.customer_email = text(s, 3);
      });
  // Products with an asset sort first (tag IS NULL is 0 for them), then by name, so asset_tag is
  // set whenever any asset exists.
  each(
      "SELECT p.name,a.tag FROM products p LEFT JOIN assets a ON a.product_id=p.id ORDER BY "
      "a.tag IS NULL,p.name LIMIT 1",
      [&](sqlite3_stmt* s) {
        sample.product_name = text(s, 0);
        sample.asset_tag = text(s, 1);
      });
  // Ordering by reference keeps the chosen set the same across runs on one cache.
  each(
      "SELECT id,snapshot FROM bookings WHERE status='completed' AND id IN (SELECT booking_id "
      "FROM returns) ORDER BY reference LIMIT 200",
      [&](sqlite3_stmt* s) {
        sample.bookings.push_back(text(s, 0));
        sample.snapshot = text(s, 1);
      });
  sqlite3_close(db);
  // The detail reads and the direct inserts' snapshot both need at least one row here.
  if (sample.bookings.empty()) die("the workspace has no completed bookings");
  return sample;
}

// A missing or unreadable file counts as 0 bytes instead of throwing.
int64_t bytes_of(const fs::path& path) {
  std::error_code error;
  const auto size = fs::file_size(path, error);
  return error ? 0 : static_cast<int64_t>(size);
}

}  // namespace

// Runs every measurement in a fixed order on one scratch copy; later steps use what earlier ones
// made, such as the bookings that payment.post and booking.extend act on.
int main(int argc, char** argv) {
  double scale = 1.0;
  int repetitions = 10;
  for (int n = 1; n < argc; ++n) {
    const std::string option = argv[n];
    if (option == "--scale" && n + 1 < argc) {
      // atof gives 0 for text that is not a number, which the range check below rejects; atoi
      // behaves the same for repetitions.
      scale = std::atof(argv[++n]);
    } else if (option == "--repetitions" && n + 1 < argc) {
      repetitions = std::atoi(argv[++n]);
    } else {
      // An unknown option or one missing its value exits with status 2, apart from die's 1.
      std::fprintf(stderr, "usage: korvel_bench [--scale X] [--repetitions N]\n");
      return 2;
    }
  }
  // Written as a negation so a NaN scale also fails.
  if (!(scale > 0 && scale <= 10) || repetitions < 1)
    die("scale must be in (0, 10], repetitions >= 1");

  try {
    // Wall-clock seconds; every request time below is an offset from this moment.
    const UnixSeconds now = std::chrono::duration_cast<std::chrono::seconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
    double generate_seconds = 0;
    // The cache's "now" is its generation day; a later run still finds its data recent enough.
    const fs::path cache = cached_workspace(scale, now, generate_seconds);
    // A workspace cached by an older program is brought to this schema once, not in every run.
    open_database(cache);
    // A new folder per run under the system temp directory, named by a fresh record id.
    const fs::path work = fs::temp_directory_path() / ("korvel-bench-" + new_record_id());
    fs::create_directories(work / "backups");
    // Only rental.db is copied; the measurements never write into the cache folder.
    fs::copy_file(cache / "rental.db", work / "rental.db");
    const fs::path database = work / "rental.db";
    // Taken before any measured write, reported in the summary and used to pick the backup
    // repetition count.
    const int64_t database_bytes = bytes_of(database);
    const Sample sample = read_sample(database);
    // Backups copy, seal and validate the whole database: a few runs, one on a large workspace.
    const int slow_repetitions = std::min(repetitions, database_bytes > 100000000 ? 1 : 3);

    std::vector<Row> rows;
    // Appends a row and echoes its timing to stderr at once, so progress shows while the table
    // waits till the end.
    const auto add = [&](std::string action, Timing timing, std::string target, bool pass,
                         std::string note = {}) {
      rows.push_back(
          {std::move(action), timing, std::nullopt, std::move(target), pass, std::move(note)});
      std::fprintf(stderr, "  %-34s median %s ms, p95 %s ms\n", rows.back().action.c_str(),
                   format_ms(timing.median).c_str(), format_ms(timing.p95).c_str());
    };
    // The shared 100 ms goal for startup and login.
    const auto read_target = [](const Timing& t) { return t.median <= 100.0; };

    Config config;
    config.data_dir = work;
    std::unique_ptr<App> app;
    // Each repetition first drops the previous App, so every open starts from nothing; the last
    // App opened serves the rest of the run.
    const Timing open = measure(
        repetitions, [&](int) { app = App::open(config); }, [&](int) { app.reset(); });
    add("App::open (fresh process state)", open, "<= 100 ms", open.median <= 100.0);

    // Empty token: startup is called before any login.
    const Timing startup = measure(repetitions, [&](int) { must(*app, "startup", "", {}); });
    add("startup", startup, "<= 100 ms", read_target(startup));
    std::string token;
    const json credentials = {{"username", "admin"}, {"password", kPassword}};
    // The last login's token is the one every later call uses.
    const Timing login = measure(repetitions, [&](int) {
      token = must(*app, "login", "", credentials)["token"].get<std::string>();
    });
    add("login", login, "<= 100 ms", read_target(login), "includes Argon2id verification");

    // The peak resident size a step added above the resting process, as a note.
    const auto peak_note = [](double resting) {
      char note[48];
      // VmHWM minus the resting size from reset_peak: how far the measured calls raised the peak.
      std::snprintf(note, sizeof note, "peak +%.0f MB", resident_mb("VmHWM:") - resting);
      return std::string(note);
    };
    // Measures one read action with a payload built per repetition index; the goal defaults to 100
    // ms.
    const auto read = [&](const std::string& name, const std::string& action,
                          const std::function<json(int)>& payload, double target_ms = 100) {
      // One call first, so the peak is the answer's own and not the page cache filling up.
      answer(*app, action, token, payload(0));
      // The peak is reset after the warm-up call, not before it.
      const double resting = reset_peak();
      const Timing timing =
          measure(repetitions, [&](int n) { answer(*app, action, token, payload(n)); });
      add(name, timing, "<= " + format_ms(target_ms) + " ms", timing.median <= target_ms,
          peak_note(resting));
    };
    // The same 30-day window for every repetition.
    read("dashboard (30-day trend)", "dashboard", [&](int) {
      return json{{"from", now - 30 * kDay}, {"to", now}};
    });
    // Whole lists as the CSV export reads them; pages as the screens read them.
    for (const auto& [kind, target_ms] :
         {std::pair{"bookings", 600.0}, std::pair{"payments", 800.0}, std::pair{"inventory", 100.0},
          std::pair{"audit", 100.0}}) {
      // No limit in the payload, so the whole list is read.
      read(
          std::string("list ") + kind, "list",
          [&](int) {
            return json{{"kind", kind}};
          },
          target_ms);
    }
    for (const char* kind : {"bookings", "payments", "audit", "customers", "inventory"}) {
      // limit 12 reads one screen page of each kind, with a 50 ms goal.
      read(
          std::string("list ") + kind + ", first page", "list",
          [&](int) {
            return json{{"kind", kind}, {"limit", 12}};
          },
          50);
    }
    // The offset moves 12 rows per repetition from 1200, so each call reads a different page;
    // default 100 ms goal.
    read("list bookings, a section's later page", "list", [&](int n) {
      return json{{"kind", "bookings"},
                  {"limit", 12},
                  {"offset", 1200 + 12 * n},
                  {"statuses", {"completed", "cancelled", "no_show"}}};
    });
    // The searches a desk makes: the lists' search boxes and the pickers, at most 300 ms each. A
    // search that matches nothing reads every row.
    for (const auto& [name, kind, search] :
         {std::tuple{"list bookings, searched", "bookings", sample.customer_name},
          std::tuple{"list bookings, searched, no match", "bookings", std::string("zq no match")},
          std::tuple{"list customers, searched by name", "customers", sample.customer_name},
          std::tuple{"list customers, searched by phone", "customers", sample.customer_phone},
          std::tuple{"list customers, searched by e-mail", "customers", sample.customer_email},
          std::tuple{"list inventory, searched", "inventory", sample.product_name},
          std::tuple{"list assets, searched", "assets", sample.asset_tag}}) {
      // Each entry is row name, list kind and search text; apart from the no-match case, the texts
      // come from this workspace's own rows.
      read(
          name, "list",
          [&](int) {
            return json{{"kind", kind}, {"limit", 12}, {"search", search}};
          },
          300);
    }
    // A product-name search over the same window the unsearched planner read uses.
    read(
        "planner, searched", "planner",
        [&](int) {
          return json{{"start_at", now - 7 * kDay},
                      {"end_at", now + 24 * kDay},
                      {"limit", 50},
                      {"search", sample.product_name}};
        },
        300);
    // The desk's day: today's sheet, and a month of the agenda whole and searched.
    const std::string today = [&] {
      // Today as YYYY-MM-DD in UTC, matching the UTC seconds in now.
      const std::time_t seconds = static_cast<std::time_t>(now);
      std::tm utc{};
      gmtime_r(&seconds, &utc);
      char text[16];
      std::strftime(text, sizeof text, "%Y-%m-%d", &utc);
      return std::string(text);
    }();
    // The same date for every repetition.
    read("booking.day_sheet (today)", "booking.day_sheet", [&](int) {
      return json{{"date", today}};
    });
    // 15 days on each side of now, 30 in all.
    read("booking.agenda (a month)", "booking.agenda", [&](int) {
      return json{{"start_at", now - 15 * kDay}, {"end_at", now + 15 * kDay}};
    });
    read(
        "booking.agenda (a month), searched", "booking.agenda",
        [&](int) {
          return json{{"start_at", now - 15 * kDay},
                      {"end_at", now + 15 * kDay},
                      {"search", sample.customer_name}};
        },
        300);
    {
      // A busy shop's regular: the busiest customer is given 2500 bookings (others' bookings
      // moved to them in this scratch copy), and the history is read as the screen reads it, a
      // page of each part, and whole as the statements read it.
      constexpr int64_t kRegularBookings = 2500;
      // A temporary connection closed at the end of this statement. The oldest other bookings by
      // rowid are moved to the customer until they own 2500: a customer with 40 gets 2460 more.
      Direct(database).exec(
          "UPDATE bookings SET customer_id=?1 WHERE rowid IN (SELECT rowid FROM bookings WHERE "
          "customer_id<>?1 ORDER BY rowid LIMIT ?2-(SELECT COUNT(*) FROM bookings WHERE "
          "customer_id=?1))",
          {sample.customer, kRegularBookings});
      // Each part is paged 12 rows at a time, one page further per repetition.
      for (const char* part : {"bookings", "ledger"}) {
        read(
            std::string("customer.history (2500 bookings), ") + part + " page", "customer.history",
            [&](int n) {
              return json{
                  {"id", sample.customer}, {"part", part}, {"limit", 12}, {"offset", 12 * n}};
            },
            50);
      }
      // No part or limit: the whole history in one answer, 300 ms goal.
      read(
          "customer.history (2500 bookings), whole", "customer.history",
          [&](int) {
            return json{{"id", sample.customer}};
          },
          300);
    }
    read("booking.detail", "booking.detail", [&](int n) {
      // Repetition n reads sample.bookings[n mod size]: with 200 sampled and 10 repetitions, the
      // first 10.
      return json{{"id", sample.bookings[static_cast<std::size_t>(n) % sample.bookings.size()]}};
    });
    read("availability (busiest product)", "availability", [&](int n) {
      // The one-week window slides a day per repetition.
      return json{{"product_id", sample.busy_product},
                  {"start_at", now + n * kDay},
                  {"end_at", now + (n + 7) * kDay}};
    });
    read("planner (a month, 50 products)", "planner", [&](int n) {
      // A 31-day window that also slides a day per repetition; limit caps the products returned.
      return json{{"start_at", now - 7 * kDay + n * kDay},
                  {"end_at", now + 24 * kDay + n * kDay},
                  {"limit", 50}};
    });
    for (const auto& [kind, target_ms] :
         {std::pair{"revenue", 100.0}, std::pair{"balances", 300.0},
          std::pair{"utilization", 100.0}, std::pair{"availability", 100.0}}) {
      read(
          std::string("report ") + kind + " (one year)", "report",
          [&](int) {
            // Each report covers the 365 days up to now.
            return json{{"kind", kind}, {"from", now - 365 * kDay}, {"to", now}};
          },
          target_ms);
    }

    // Writes. New bookings go far ahead, one week each, so stock is always free for them.
    const auto booking_payload = [&](int n, const char* status) {
      // One daily line of quantity 1 per sampled product, so up to three lines.
      json items = json::array();
      for (const std::string& product : sample.products) {
        items.push_back({{"product_id", product}, {"quantity", 1}, {"interval", "daily"}});
      }
      // Booking n starts 400 + 7n days ahead and lasts 3 days: n=0 covers days 400 to 403, n=1
      // days 407 to 410, so consecutive ones never overlap.
      const UnixSeconds start = now + (400 + 7 * n) * kDay;
      return json{{"customer_id", sample.customer},
                  {"start_at", start},
                  {"end_at", start + 3 * kDay},
                  {"status", status},
                  {"items", items},
                  {"discount", 0},
                  {"delivery_fee", 0}};
    };
    // Measured through read, so it gets the warm-up call and a peak note; goal 10 ms.
    read(
        "booking.quote", "booking.quote", [&](int n) { return booking_payload(n, "confirmed"); },
        10);
    std::vector<std::string> confirmed;
    // One confirmed booking id per repetition; payment and extend below index into this vector, so
    // they must run with the same repetitions.
    const Timing create = measure(repetitions, [&](int n) {
      confirmed.push_back(
          must(*app, "booking.create", token, booking_payload(n, "confirmed"))["booking"]["id"]
              .get<std::string>());
    });
    std::string draft_id;
    // prepare creates an untimed draft 1000 + n weeks out, clear of the confirmed ones; only its
    // move to confirmed is timed.
    const Timing transition = measure(
        repetitions,
        [&](int) {
          must(*app, "booking.transition", token, {{"id", draft_id}, {"status", "confirmed"}});
        },
        [&](int n) {
          draft_id = must(*app, "booking.create", token,
                          booking_payload(1000 + n, "draft"))["booking"]["id"]
                         .get<std::string>();
        });
    const Timing payment = measure(repetitions, [&](int n) {
      // Repetition n pays 1000 on the booking create made at the same index.
      must(*app, "payment.post", token,
           {{"booking_id", confirmed[static_cast<std::size_t>(n)]},
            {"kind", "payment"},
            {"amount", 1000},
            {"method", "cash"}});
    });

    // An extension by a day of each booking created above (they are a week apart).
    const Timing extend = measure(repetitions, [&](int n) {
      // Same index as create: booking n.
      const std::string& id = confirmed[static_cast<std::size_t>(n)];
      // Its original end: start at 400 + 7n days plus the 3-day length.
      const UnixSeconds end = now + (400 + 7 * n) * kDay + 3 * kDay;
      // One more day still ends days before the next booking, which starts 7 days later.
      must(*app, "booking.extend", token, {{"id", id}, {"end_at", end + kDay}});
    });
    // A return of a rental handed over now, on a product with a unit free for each of them.
    std::string free_product;
    // Asks availability for a window from an hour ago to three days ahead, the same window the
    // returns' bookings use.
    for (const std::string& product : sample.products) {
      const json free =
          must(*app, "availability", token,
               {{"product_id", product}, {"start_at", now - 3600}, {"end_at", now + 3 * kDay}});
      // The first product with at least as many free units as there are repetitions is chosen; the
      // run dies if none qualifies.
      if (free["available"].get<int64_t>() >= repetitions) {
        free_product = product;
        break;
      }
    }
    if (free_product.empty()) die("no sampled product has a unit free now for every return");
    std::string out_booking, out_line;
    // prepare builds a booking that started an hour ago, moves it to ready, posts any deposit and
    // checks it out; only the return of its one line is timed.
    const Timing returned = measure(
        repetitions,
        [&](int) {
          must(*app, "booking.return", token,
               {{"id", out_booking},
                {"item_id", out_line},
                {"quantity", 1},
                {"damage", 0},
                {"condition", "Good"}});
        },
        [&](int) {
          const json detail = must(
              *app, "booking.create", token,
              {{"customer_id", sample.customer},
               {"start_at", now - 3600},
               {"end_at", now + 3 * kDay},
               {"status", "confirmed"},
               {"items", {{{"product_id", free_product}, {"quantity", 1}, {"interval", "daily"}}}},
               {"discount", 0},
               {"delivery_fee", 0}});
          out_booking = detail["booking"]["id"].get<std::string>();
          // The line id for the return comes from the create answer's first item.
          out_line = detail["items"][0]["id"].get<std::string>();
          must(*app, "booking.transition", token, {{"id", out_booking}, {"status", "ready"}});
          // A deposit payment is posted only when the created booking asks for a positive one.
          if (const int64_t deposit = detail["booking"]["deposit"].get<int64_t>(); deposit > 0) {
            must(*app, "payment.post", token,
                 {{"booking_id", out_booking},
                  {"kind", "deposit"},
                  {"amount", deposit},
                  {"method", "cash"}});
          }
          // Checked out in Good condition, the same condition the return reports.
          must(*app, "booking.transition", token,
               {{"id", out_booking}, {"status", "checked_out"}, {"condition", "Good"}});
        });

    // The same statements straight into SQLite, one transaction each, same durability.
    Timing direct_create, direct_transition, direct_payment;
    {
      // A second connection to the same file beside the App's, living until the end of this block.
      Direct direct(database);
      // Direct rows carry the employee id the App recorded as creator of the first confirmed
      // booking.
      const std::string admin =
          must(*app, "booking.detail", token, {{"id", confirmed[0]}})["booking"]["created_by"]
              .get<std::string>();
      const auto insert_booking = [&](int n, const std::string& id, const char* status) {
        // Amounts are fixed literals, not priced; dates 2000 + 7n days ahead keep these bookings
        // apart from the App's.
        direct.exec(
            "INSERT INTO bookings(id,reference,customer_id,start_at,end_at,status,subtotal,"
            "discount,tax,total,deposit,notes,delivery,snapshot,created_at,created_by) "
            "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16)",
            {id, "DIRECT-" + id, sample.customer, now + (2000 + 7 * n) * kDay,
             now + (2003 + 7 * n) * kDay, std::string(status), int64_t{30000}, int64_t{0},
             int64_t{2400}, int64_t{32400}, int64_t{0}, std::string(), std::string(),
             sample.snapshot, now, admin});
        for (const std::string& product : sample.products) {
          // One line per sampled product, each with a fresh id, matching the App's three-line
          // bookings.
          direct.exec(
              "INSERT INTO booking_items(id,booking_id,product_id,asset_id,name,quantity,"
              "interval,rate,units,total) VALUES(?1,?2,?3,NULL,?4,?5,?6,?7,?8,?9)",
              {new_record_id(), id, product, std::string("Product"), int64_t{1},
               std::string("daily"), int64_t{10000}, int64_t{3}, int64_t{30000}});
        }
      };
      // The audit row each direct write adds beside its change.
      const auto audit = [&](const std::string& action, const std::string& entity,
                             const std::string& details) {
        direct.exec(
            "INSERT INTO audit(employee_id,action,entity_id,details,created_at) "
            "VALUES(?1,?2,?3,?4,?5)",
            {admin, action, entity, details, now});
      };
      std::vector<std::string> direct_ids;
      // Each create is one transaction: the booking, its lines and an audit row, committed under
      // full sync.
      direct_create = measure(repetitions, [&](int n) {
        direct_ids.push_back(new_record_id());
        // BEGIN IMMEDIATE takes the write lock at once instead of at the first write.
        direct.run("BEGIN IMMEDIATE");
        insert_booking(n, direct_ids.back(), "confirmed");
        audit("booking.create", direct_ids.back(), "confirmed");
        direct.run("COMMIT");
      });
      std::string direct_draft;
      // The untimed prepare commits a draft 1000 + n weeks out in its own transaction; the timed
      // part is the update and its audit row.
      direct_transition = measure(
          repetitions,
          [&](int) {
            direct.run("BEGIN IMMEDIATE");
            direct.exec("UPDATE bookings SET status=?1 WHERE id=?2",
                        {std::string("confirmed"), direct_draft});
            audit("booking.status", direct_draft, "draft \u2192 confirmed");
            direct.run("COMMIT");
          },
          [&](int n) {
            direct_draft = new_record_id();
            direct.run("BEGIN IMMEDIATE");
            insert_booking(1000 + n, direct_draft, "draft");
            direct.run("COMMIT");
          });
      // Repetition n pays on direct_ids[n], the booking direct_create made at the same index.
      direct_payment = measure(repetitions, [&](int n) {
        const std::string entry = new_record_id();
        direct.run("BEGIN IMMEDIATE");
        direct.exec("INSERT INTO ledger VALUES(?1,?2,'payment',1000,'cash','','',NULL,?3,?4)",
                    {entry, direct_ids[static_cast<std::size_t>(n)], now, admin});
        audit("ledger.post", entry, "payment: 1000");
        direct.run("COMMIT");
      });
    }
    // A write row with the direct timing attached for the ratio column; goal 10 ms unless given.
    const auto add_write = [&](std::string name, Timing timing, Timing direct,
                               double target_ms = 10) {
      add(std::move(name), timing, "<= " + format_ms(target_ms) + " ms",
          timing.median <= target_ms);
      rows.back().direct = direct;
    };
    add_write("booking.create (confirmed, 3 lines)", create, direct_create);
    // Transition's goal is 5 ms.
    add_write("booking.transition -> confirmed", transition, direct_transition, 5);
    add_write("payment.post", payment, direct_payment);
    // extend and return have no direct counterpart, so their rows show no ratio.
    add("booking.extend (3 lines, a day)", extend, "<= 10 ms", extend.median <= 10.0);
    add("booking.return (one line)", returned, "<= 10 ms", returned.median <= 10.0);

    // Documents drawn in the backend: an invoice of 20 lines whose customer writes in three
    // scripts (its time, and the size of its one page), and a report of 1000 rows.
    {
      // A new customer whose name mixes three scripts, so the documents must draw text in each.
      const std::string customer = must(*app, "party.save", token,
                                        {{"kind", "customer"},
                                         {"name", "සුනිල් පෙරේරා · 王小明 · محمد أحمد"},
                                         {"address", "12 Lake Road, Kandy"}})["id"]
                                       .get<std::string>();
      // 5000 days ahead, apart from every other booking this run makes.
      const UnixSeconds start = now + 5000 * kDay;
      // Creates a quotation whose lines cycle through the sampled products and returns its id.
      const auto invoice_of = [&](int lines) {
        json items = json::array();
        for (int n = 0; n < lines; ++n) {
          const std::string& product = sample.products[n % sample.products.size()];
          items.push_back({{"product_id", product}, {"quantity", 1}, {"interval", "daily"}});
        }
        return must(*app, "booking.create", token,
                    {{"customer_id", customer},
                     {"start_at", start},
                     {"end_at", start + kDay},
                     {"status", "quotation"},
                     {"items", items},
                     {"discount", 0},
                     {"delivery_fee", 0}})["booking"]["id"]
            .get<std::string>();
      };
      const std::string long_invoice = invoice_of(20);
      const Timing invoice = measure(repetitions, [&](int) {
        must(*app, "document.booking", token, {{"booking_id", long_invoice}, {"kind", "Invoice"}});
      });
      add("document.booking (an invoice of 20 lines)", invoice, "<= 150 ms",
          invoice.median <= 150.0);
      const json one_page = must(*app, "document.booking", token,
                                 {{"booking_id", invoice_of(3)}, {"kind", "Invoice"}});
      // Base64 turns 3 bytes into 4 characters: 400,000 characters give 300 KB, which misses the
      // strict < 300 goal.
      const double kb =
          static_cast<double>(one_page["base64"].get<std::string>().size()) * 3 / 4 / 1000;
      char note[96];
      std::snprintf(note, sizeof note, "%.0f KB, %d page(s)", kb, one_page["pages"].get<int>());
      // A size check, not a timing; the zero Timing fills the time columns.
      add("one-page invoice in three scripts", {0, 0}, "< 300 KB", kb < 300, note);

      json report_rows = json::array();
      // 1000 rows of the same shape with references RNT-10000 to RNT-10999.
      for (int n = 0; n < 1000; ++n) {
        report_rows.push_back({{"reference", "RNT-" + std::to_string(10000 + n)},
                               {"customer", sample.customer_name},
                               {"start", "2026-03-04 10:00"},
                               {"end", "2026-03-07 10:00"},
                               {"status", "Checked out"},
                               {"total", "LKR 32,400.00"},
                               {"paid", "LKR 10,000.00"},
                               {"outstanding", "LKR 22,400.00"}});
      }
      const json report = {{"title", "Harbour Hire"},
                           {"subtitle", "bookings · 2026-03-01 to 2026-03-31"},
                           {"rows", report_rows},
                           {"generated_at", "2026-03-31 18:00"}};
      // At most 5 repetitions for this heavier document.
      const Timing rows_pdf = measure(std::min(repetitions, 5),
                                      [&](int) { must(*app, "document.rows", token, report); });
      add("document.rows (1000 rows)", rows_pdf, "<= 2 s", rows_pdf.median <= 2000.0);
    }

    // A request at the size limit, of the values that cost most memory per byte: parsed as a
    // bridge parses it, then measured and refused by the gateway's size rule.
    {
      // Grows "1," until 30,000,000 characters, then closes the array: about 15 million one-digit
      // numbers.
      std::string text = "[";
      while (text.size() < 30000000) text += "1,";
      text += "1]";
      // The peak is reset after the text is built, so the note counts parsing and refusal, not the
      // string.
      const double resting = reset_peak();
      const Timing timing = measure(std::min(repetitions, 3), [&](int) {
        const json payload = json::parse(text);
        // Parsing is inside the timed step; any answer but this exact error throws, which reaches
        // main's catch and ends the run.
        if (app->execute("status", "", payload).error != "Request is too large") {
          throw std::runtime_error("a 30 MB request was not refused");
        }
      });
      // VmHWM spans all repetitions, so this is the highest of them.
      const double peak = resident_mb("VmHWM:") - resting;
      char note[96];
      std::snprintf(note, sizeof note, "peak +%.0f MB for %.0f MB of text", peak,
                    static_cast<double>(text.size()) / 1e6);
      // 30 MB of text allows a peak of 300 MB.
      add("a 30 MB request of small numbers", timing, "<= 10 x its size",
          peak <= 10 * static_cast<double>(text.size()) / 1e6, note);
    }

    // What one booking adds to the database when the settings carry a 100 KB logo: each booking
    // keeps a copy of the settings it was priced under.
    {
      // Settings are read straight from row 1 of the table, saved back through the App with a
      // logo, and saved again without it afterwards.
      json settings = json::parse(Direct(database).text("SELECT data FROM settings WHERE id=1"));
      // 100,000 characters after the prefix.
      settings["logo"] = "data:image/png;base64," + std::string(100000, 'A');
      must(*app, "settings.save", token, settings);
      // Bytes in pages holding data: page count minus free pages, times page size.
      const auto used_bytes = [&] {
        return std::stoll(
            Direct(database).text("SELECT (page_count-freelist_count)*page_size FROM "
                                  "pragma_page_count,pragma_freelist_count,pragma_page_size"));
      };
      constexpr int kLogoBookings = 20;
      const int64_t before = used_bytes();
      for (int n = 0; n < kLogoBookings; ++n) {
        // Quotations 3000 + n weeks out, clear of the other bookings.
        must(*app, "booking.create", token, booking_payload(3000 + n, "quotation"));
      }
      // Growth over 20 bookings: 2,000,000 more bytes give 100,000 per booking, printed as "100.0
      // KB".
      const double per_booking = static_cast<double>(used_bytes() - before) / kLogoBookings;
      char note[96];
      std::snprintf(note, sizeof note, "%.1f KB per booking with a 100 KB logo",
                    per_booking / 1000.0);
      // No target: only the note matters.
      add("storage per booking", {0, 0}, "", true, note);
      // Saved without the logo so the settings match what they were before this block.
      settings.erase("logo");
      must(*app, "settings.save", token, settings);
    }

    // One validation of the whole workspace, as a backup runs it on its copy.
    const auto integrity_start = Steady::now();
    // The single time serves as median and p95, and feeds the backup and restore goals below.
    must(*app, "integrity", token, json::object());
    const double integrity_ms = elapsed_ms(integrity_start);
    add("integrity (once)", {integrity_ms, integrity_ms}, "", true);

    // A backup may take the copy's fixed pacing (a 5 ms pause after each step of 100 pages of
    // 4 KiB), one validation and a second more.
    const Timing derive = measure(std::min(repetitions, 5), [&](int) {
      // Only the time counts; the derived key is discarded.
      const std::array<unsigned char, kBackupSaltBytes> salt{};
      derive_backup_key(kPassphrase, salt);
    });
    add("backup key derivation (Argon2id)", derive, "", true);
    std::vector<std::string> backups;
    // Reassigned again before restore, so each step's note measures its own rise.
    double resting = reset_peak();
    // Backup n writes bench-n.korvel into the scratch backups folder; the restores reuse those
    // paths.
    const Timing backup = measure(slow_repetitions, [&](int n) {
      backups.push_back((work / "backups" / ("bench-" + std::to_string(n) + ".korvel")).string());
      must(*app, "backup.create", token, {{"path", backups.back()}, {"passphrase", kPassphrase}});
    });
    // Read after the measured writes and the backups, so it can exceed the generated size.
    const double live_mb = static_cast<double>(bytes_of(database)) / 1e6;
    // 5 ms per 100 pages of 4096 bytes: a 100,000,000-byte file is 24,414.06 pages, 245 steps
    // after rounding up, so 1225 ms.
    const double pacing_ms = std::ceil(static_cast<double>(bytes_of(database)) / 4096 / 100) * 5;
    // The pacing, one integrity time and one second more.
    const double backup_target_ms = pacing_ms + integrity_ms + 1000;
    char note[96];
    std::snprintf(note, sizeof note, "pacing %.0f ms of %.0f MB", pacing_ms, live_mb);
    add("backup.create", backup, "<= " + format_ms(backup_target_ms) + " ms",
        backup.median <= backup_target_ms, note + (", " + peak_note(resting)));
    resting = reset_peak();

    const Timing restore = measure(
        slow_repetitions,
        [&](int n) {
          // Restore n uses backup n modulo the number written.
          must(*app, "backup.restore", token,
               {{"confirm", true},
                {"path", backups[static_cast<std::size_t>(n) % backups.size()]},
                {"passphrase", kPassphrase}});
        },
        [&](int n) {
          // Each restore after the first logs in again before it, so it sends a token issued after
          // the previous restore.
          if (n > 0) token = must(*app, "login", "", credentials)["token"].get<std::string>();
        });
    // A restore may take what a backup takes (its recovery copy is one) and one validation more.
    const double restore_target_ms = backup.median + integrity_ms;
    add("backup.restore", restore, "<= " + format_ms(restore_target_ms) + " ms",
        restore.median <= restore_target_ms,
        "includes the recovery backup it writes first, " + peak_note(resting));
    // A last login after the final restore.
    token = must(*app, "login", "", credentials)["token"].get<std::string>();

    // Closes the App before reading usage and deleting the scratch folder.
    app.reset();

    rusage usage{};
    // On Linux ru_maxrss is in kilobytes, hence the division by 1024 below.
    getrusage(RUSAGE_SELF, &usage);
    std::printf("\nKorvel Rental benchmark: scale %g, %d repetitions (%d for backups)\n", scale,
                repetitions, slow_repetitions);
    if (generate_seconds > 0) std::printf("Workspace generated in %.1f s\n", generate_seconds);
    // The size recorded before any measured write.
    std::printf("Database: %.1f MB as generated\n\n", static_cast<double>(database_bytes) / 1e6);
    print_table(rows);
    const double max_rss_mb = static_cast<double>(usage.ru_maxrss) / 1024;
    std::printf("\nPeak memory (max RSS): %.1f MB, goal <= %.0f MB %s\n", max_rss_mb, kMaxRssMb,
                max_rss_mb <= kMaxRssMb ? "PASS" : "MISS");
    // The memory goal and every row's pass flag; rows without a target count as passed.
    const bool all_pass =
        max_rss_mb <= kMaxRssMb &&
        std::all_of(rows.begin(), rows.end(), [](const Row& row) { return row.pass; });
    std::printf("%s\n", all_pass ? "Every target met." : "Some targets missed (MISS above).");
    // The scratch folder, database and backups included, is removed only on this path.
    fs::remove_all(work);
    // Exits 0 whether targets were met or not; only die and usage errors give other codes.
    return 0;
  } catch (const std::exception& error) {
    // Any exception thrown during the run ends it with status 1.
    die(error.what());
  }
}
