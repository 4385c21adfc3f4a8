#include "LogTreeGenerator.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <string_view>
#include <system_error>

namespace gaugewell {
namespace {

namespace fs = std::filesystem;
using std::chrono::microseconds;

// xoshiro256**: the same sequence on every platform, which the standard distributions do not promise.
class Random
{
public:
    explicit Random(std::uint64_t seed)
    {
        for (auto& word : m_state)
            word = splitMix(seed);
    }

    std::uint64_t next()
    {
        const std::uint64_t result = rotate(m_state[1] * 5, 7) * 9;
        const std::uint64_t shifted = m_state[1] << 17;
        m_state[2] ^= m_state[0];
        m_state[3] ^= m_state[1];
        m_state[1] ^= m_state[2];
        m_state[0] ^= m_state[3];
        m_state[2] ^= shifted;
        m_state[3] = rotate(m_state[3], 45);
        return result;
    }

    // The slight modulo bias does not matter for test data.
    std::uint64_t below(std::uint64_t bound) { return bound == 0 ? 0 : next() % bound; }
    std::uint64_t between(std::uint64_t low, std::uint64_t high) { return low + below(high - low + 1); }
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    bool chance(double probability) { return unit() < probability; }

    template <typename T, std::size_t N> const T& pick(const std::array<T, N>& items) { return items[below(N)]; }

private:
    static std::uint64_t rotate(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

    static std::uint64_t splitMix(std::uint64_t& x)
    {
        std::uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }

    std::array<std::uint64_t, 4> m_state{};
};

std::uint64_t mix(std::uint64_t seed, std::uint64_t salt)
{
    return Random(seed ^ (salt * 0x9e3779b97f4a7c15ULL)).next();
}

std::string uuidText(Random& random)
{
    static constexpr char hex[] = "0123456789abcdef";
    const std::uint64_t high = random.next();
    const std::uint64_t low = random.next();
    std::string text;
    text.reserve(36);
    for (int i = 0; i < 32; ++i) {
        if (i == 8 || i == 12 || i == 16 || i == 20)
            text += '-';
        const std::uint64_t word = i < 16 ? high : low;
        text += hex[(word >> ((i % 16) * 4)) & 15];
    }
    return text;
}

// clang-format off
// JSON string content, already escaped; repeats set the odds. Holds quotes, backslashes, colour codes,
// two- to four-byte UTF-8 and escaped surrogate pairs.
constexpr std::array<std::string_view, 118> textTokens{
    "the", "a", "to", "of", "and", "in", "is", "for", "it", "this", "that", "with", "not", "we", "file", "line",
    "return", "const", "auto", "int", "std::string", "void", "if", "else", "while", "nullptr", "true", "false",
    "value", "result", "error:", "warning:", "note:", "build", "test", "PASS", "FAIL", "ok", "main", "#include",
    "<vector>", "size_t", "buffer", "count", "0", "1", "42", "1024", "3.14", "src/core/Parser.cpp:118:9",
    "/home/dev/src/app/main.cpp", "[100%]", "Compiling", "Linking", "CXX", "object", "def", "import", "self",
    "None", "=", "==", "->", "::", "(", ")", "{", "}", "[", "]", ";", ",", ".", ":", " ", " ", " ", " ", " ",
    " ", " ", " ", " ", " ", " ", " ", " ", " ", " ", " ", "\\n", "\\n", "\\n", "\\n    ", "\\n        ", "\\t",
    "\\\"", "\\\"", "\\\\", "\\/", "\\u001b[31m", "\\u001b[0m", "\\u001b[1;32m", "\\u001b[2K", "\\r\\n", "é",
    "ü", "→", "✓", "✗", "日本語", "Ελληνικά", "\xf0\x9f\x98\x80", "\xf0\x9f\x9a\x80", "\\ud83d\\ude80", "\\u00e9",
    "\\u2026", "\\u0000"};

constexpr std::array<std::string_view, 10> projectNames{"gaugewell", "webshop", "data-pipeline", "infra",
                                                         "mobile-app", "notes", "compiler", "game",
                                                         "scraper", "dotfiles"};
constexpr std::array<std::string_view, 3> versions{"2.0.31", "2.1.3", "1.0.98"};
constexpr std::array<std::string_view, 4> branches{"main", "main", "feature/parser", ""};
// Known, suffixed, unknown and absent (empty) models; repeats set the odds.
constexpr std::array<std::string_view, 16> models{
    "claude-sonnet-4-6", "claude-sonnet-4-6", "claude-sonnet-4-6", "claude-sonnet-4-6",
    "claude-opus-4-7", "claude-opus-4-7", "claude-sonnet-4-5", "claude-haiku-4-5-20251001",
    "claude-haiku-4-5-20251001", "claude-opus-4-6", "claude-sonnet-4-6-20260101", "claude-sonnet-4-6-20260101",
    "claude-opus-4-9", "gpt-x", "<synthetic>", ""};
// clang-format on
constexpr std::array<std::string_view, 6> toolNames{"Bash", "Read", "Edit", "Write", "Grep", "Glob"};
constexpr std::array<std::string_view, 4> systemSubtypes{"informational", "compact_boundary", "api_error",
                                                         "local_command"};

constexpr std::size_t poolBytes = 6 << 20;
constexpr double recentShare = 0.01;
constexpr double damagedShare = 0.003;
constexpr double blankShare = 0.002;
constexpr std::uint64_t averageLineBytes = 5000;

enum class TimestampForm { millisZulu, wholeZulu, offset };

// Ways an assistant line goes wrong, or is odd but valid.
enum class Damage {
    none,
    counterString,
    counterFraction,
    counterBool,
    counterHuge,
    usageNull,
    roleEscaped,
    roleUserThenAssistant,
    roleAssistantThenUser,
    messageKeyEscaped,
    timestampNoZone,
    timestampNull,
    truncated,
    count
};

} // namespace

// One long run of escaped string content; slices start and end only between tokens, so every slice is
// valid JSON string content and valid UTF-8.
class LogTextPool
{
public:
    explicit LogTextPool(std::uint64_t seed)
    {
        Random random(seed);
        m_text.reserve(poolBytes + 64);
        m_cuts.reserve(poolBytes / 3);
        while (m_text.size() < poolBytes) {
            m_cuts.push_back(static_cast<std::uint32_t>(m_text.size()));
            m_text += random.pick(textTokens);
        }
        m_cuts.push_back(static_cast<std::uint32_t>(m_text.size()));
    }

    std::string_view slice(Random& random, std::size_t length) const
    {
        length = std::min(length, m_text.size() / 2);
        const auto starts = std::upper_bound(m_cuts.begin(), m_cuts.end(), m_text.size() - length) - m_cuts.begin();
        const auto first =
            m_cuts.begin() + static_cast<std::ptrdiff_t>(random.below(static_cast<std::uint64_t>(starts)));
        const auto last = std::lower_bound(first, m_cuts.end(), *first + length);
        return std::string_view(m_text).substr(*first, *last - *first);
    }

private:
    std::string m_text;
    std::vector<std::uint32_t> m_cuts;
};

namespace {

// Writes one session: turns of a user prompt, assistant messages and tool results, until the budget is spent.
class SessionWriter
{
public:
    SessionWriter(const LogTextPool& pool, Random& random, std::string& out)
        : m_pool(pool), m_random(random), m_out(out)
    {
    }

    std::string sessionId;
    std::string cwd;
    std::string_view version;
    std::string_view branch;
    std::string_view model;
    TimePoint clock{};
    TimePoint now{};
    microseconds maxStep{9'000'000};
    std::string_view lineEnd = "\n";
    bool plantInvalidByte = false;

    void write(std::uint64_t budget)
    {
        m_budget = budget;
        if (m_random.chance(0.3)) {
            for (auto n = m_random.between(1, 3); n > 0; --n)
                summaryLine();
        }
        while (m_out.size() < budget) {
            turn(budget);
            if (m_random.chance(0.03))
                systemLine();
        }
    }

private:
    void turn(std::uint64_t budget)
    {
        userPrompt();
        for (auto steps = m_random.between(1, 8); steps > 0 && m_out.size() < budget; --steps) {
            const std::vector<std::string> toolIds = assistantMessage();
            for (const auto& id : toolIds) {
                if (m_out.size() >= budget)
                    return;
                if (m_random.chance(0.2))
                    progressLine(id);
                toolResult(id);
            }
            if (toolIds.empty())
                break;
        }
    }

    void tick()
    {
        clock += microseconds{
            static_cast<std::int64_t>(m_random.between(300'000, static_cast<std::uint64_t>(maxStep.count())))};
        clock = std::min(clock, now);
    }

    void appendNumber(std::uint64_t value)
    {
        char digits[24];
        const int length = std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(value));
        m_out.append(digits, static_cast<std::size_t>(length));
    }

    void appendId(std::string_view prefix, int length)
    {
        static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        m_out += prefix;
        for (int i = 0; i < length; ++i)
            m_out += alphabet[m_random.below(sizeof alphabet - 1)];
    }

    void appendTimestamp(TimePoint instant, TimestampForm form)
    {
        using namespace std::chrono;
        if (form == TimestampForm::offset)
            instant += hours{2};
        const auto day = floor<days>(instant);
        const year_month_day date{day};
        const hh_mm_ss time{instant - day};
        const auto millis = duration_cast<milliseconds>(time.subseconds()).count();
        char text[48];
        int length = std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(date.year()),
                                   static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                                   static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                                   static_cast<int>(time.seconds().count()));
        if (form != TimestampForm::wholeZulu)
            length += std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length), ".%03d",
                                    static_cast<int>(millis));
        m_out.append(text, static_cast<std::size_t>(length));
        m_out += form == TimestampForm::offset ? "+02:00" : "Z";
    }

    void appendText(std::uint64_t low, std::uint64_t high)
    {
        m_out += m_pool.slice(m_random, m_random.between(low, high));
    }

    // A tool result is mostly short, sometimes tens and now and then hundreds of kilobytes.
    std::string_view toolOutput()
    {
        const double roll = m_random.unit();
        const std::uint64_t length = roll < 0.70   ? m_random.between(100, 4000)
                                     : roll < 0.95 ? m_random.between(4000, 40'000)
                                                   : m_random.between(40'000, 400'000);
        // Output and its copy in toolUseResult stay within what is left, so files end near their size.
        const std::uint64_t left = m_budget > m_out.size() ? m_budget - m_out.size() : 0;
        return m_pool.slice(m_random, std::min(length, std::max<std::uint64_t>(100, left / 2)));
    }

    void beginLine()
    {
        tick();
        if (m_random.chance(blankShare))
            m_out += lineEnd;
        m_lineStart = m_out.size();
        m_out += R"({"parentUuid":)";
        if (m_parent.empty()) {
            m_out += "null";
        } else {
            m_out += '"';
            m_out += m_parent;
            m_out += '"';
        }
        m_out += R"(,"isSidechain":false,"userType":"external","cwd":")";
        m_out += cwd;
        m_out += R"(","sessionId":")";
        m_out += sessionId;
        m_out += R"(","version":")";
        m_out += version;
        m_out += R"(","gitBranch":")";
        m_out += branch;
        m_out += '"';
    }

    void endLine(Damage damage = Damage::none)
    {
        m_parent = uuidText(m_random);
        m_out += R"(,"uuid":")";
        m_out += m_parent;
        m_out += R"(","timestamp":)";
        if (damage == Damage::timestampNull) {
            m_out += "null";
        } else {
            m_out += '"';
            const double roll = m_random.unit();
            if (damage == Damage::timestampNoZone) {
                appendTimestamp(clock, TimestampForm::wholeZulu);
                m_out.pop_back();
            } else {
                appendTimestamp(clock, roll < 0.92   ? TimestampForm::millisZulu
                                       : roll < 0.96 ? TimestampForm::wholeZulu
                                                     : TimestampForm::offset);
            }
            m_out += '"';
        }
        m_out += '}';
        if (damage == Damage::truncated) {
            // Cut inside the ASCII tail, so the file stays valid UTF-8.
            const auto usageAt = m_out.find(R"("usage")", m_lineStart);
            if (usageAt != std::string::npos)
                m_out.resize(usageAt + m_random.below(m_out.size() - usageAt - 1));
        }
        m_out += lineEnd;
    }

    void userPrompt()
    {
        beginLine();
        m_out += R"(,"type":"user","message":{"role":"user","content":")";
        appendText(20, 2000);
        m_out += R"("},"thinkingMetadata":{"level":"high","disabled":false,"triggers":[]})";
        endLine();
    }

    void appendUsage(Damage damage)
    {
        if (damage == Damage::usageNull) {
            m_out += "null";
            return;
        }
        const auto cacheWrite = m_random.chance(0.2) ? 0 : m_random.between(0, 30'000);
        const auto shortLived = m_random.below(cacheWrite + 1);
        m_out += R"({"input_tokens":)";
        appendNumber(m_usage[0]);
        m_out += R"(,"cache_creation_input_tokens":)";
        appendNumber(m_usage[1]);
        m_out += R"(,"cache_read_input_tokens":)";
        appendNumber(m_usage[2]);
        m_out += R"(,"cache_creation":{"ephemeral_5m_input_tokens":)";
        appendNumber(shortLived);
        m_out += R"(,"ephemeral_1h_input_tokens":)";
        appendNumber(cacheWrite - shortLived);
        m_out += R"(},"output_tokens":)";
        switch (damage) {
        case Damage::counterString:
            m_out += '"';
            appendNumber(m_usage[3]);
            m_out += '"';
            break;
        case Damage::counterFraction:
            m_out += "10.5";
            break;
        case Damage::counterBool:
            m_out += "true";
            break;
        case Damage::counterHuge:
            m_out += "9223372036854775808";
            break;
        default:
            appendNumber(m_usage[3]);
        }
        m_out += R"(,"service_tier":"standard"})";
    }

    void appendToolUse(const std::string& id, std::string_view tool)
    {
        m_out += R"({"type":"tool_use","id":")";
        m_out += id;
        m_out += R"(","name":")";
        m_out += tool;
        m_out += R"(","input":{)";
        if (tool == "Bash") {
            m_out += R"("command":")";
            appendText(10, 300);
            m_out += R"(","description":")";
            appendText(10, 60);
            m_out += '"';
        } else if (tool == "Write" || tool == "Edit") {
            m_out += R"("file_path":")";
            m_out += cwd;
            m_out += R"(/src/module.cpp",")";
            m_out += tool == "Write" ? "content" : "new_string";
            m_out += R"(":")";
            appendText(200, m_random.chance(0.3) ? 30'000 : 3000);
            m_out += '"';
        } else {
            m_out += R"("pattern":")";
            appendText(3, 40);
            m_out += R"(","path":")";
            m_out += cwd;
            m_out += '"';
        }
        m_out += "}}";
    }

    // One line per content block, each repeating the message's id, model and usage.
    std::vector<std::string> assistantMessage()
    {
        enum class Block { thinking, text, tool };
        std::vector<Block> blocks;
        if (m_random.chance(0.4))
            blocks.push_back(Block::thinking);
        if (m_random.chance(0.7))
            blocks.push_back(Block::text);
        const auto tools = m_random.chance(0.35) ? 0 : m_random.between(1, 3);
        for (std::uint64_t i = 0; i < tools; ++i)
            blocks.push_back(Block::tool);
        if (blocks.empty())
            blocks.push_back(Block::text);

        std::string messageId = "msg_01";
        std::string requestId = "req_011C";
        for (int i = 0; i < 22; ++i) {
            messageId += static_cast<char>('A' + m_random.below(26));
            requestId += static_cast<char>('a' + m_random.below(26));
        }
        const std::string_view messageModel = m_random.chance(0.85) ? model : m_random.pick(models);
        m_usage = {m_random.between(1, 40), m_random.chance(0.2) ? 0 : m_random.between(0, 30'000),
                   m_random.between(0, 180'000), m_random.between(1, 3000)};

        std::vector<std::string> toolIds;
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            const Damage damage = m_random.chance(damagedShare)
                                      ? static_cast<Damage>(m_random.between(1, static_cast<int>(Damage::count) - 1))
                                      : Damage::none;
            beginLine();
            m_out += damage == Damage::messageKeyEscaped ? R"(,"\u006dessage":{"id":")" : R"(,"message":{"id":")";
            m_out += messageId;
            m_out += R"(","type":"message",)";
            if (damage == Damage::roleEscaped)
                m_out += R"("role":"\u0061ssistant")";
            else if (damage == Damage::roleUserThenAssistant)
                m_out += R"("role":"user","role":"assistant")";
            else if (damage == Damage::roleAssistantThenUser)
                m_out += R"("role":"assistant","role":"user")";
            else
                m_out += R"("role":"assistant")";
            if (!messageModel.empty()) {
                m_out += R"(,"model":")";
                m_out += messageModel;
                m_out += '"';
            }
            m_out += R"(,"content":[)";
            switch (blocks[i]) {
            case Block::thinking:
                m_out += R"({"type":"thinking","thinking":")";
                appendText(100, 4000);
                m_out += R"(","signature":")";
                appendId("Eu", static_cast<int>(m_random.between(200, 600)));
                m_out += R"("})";
                break;
            case Block::text:
                m_out += R"({"type":"text","text":")";
                appendText(20, 1500);
                m_out += R"("})";
                break;
            case Block::tool: {
                std::string id = "toolu_01";
                for (int k = 0; k < 22; ++k)
                    id += static_cast<char>('a' + m_random.below(26));
                appendToolUse(id, m_random.pick(toolNames));
                toolIds.push_back(std::move(id));
                break;
            }
            }
            m_out += R"(],"stop_reason":)";
            m_out += i + 1 < blocks.size() ? "null" : (tools > 0 ? R"("tool_use")" : R"("end_turn")");
            m_out += R"(,"stop_sequence":null,"usage":)";
            appendUsage(damage);
            m_out += R"(},"requestId":")";
            m_out += requestId;
            m_out += R"(","type":"assistant")";
            endLine(damage);
        }
        return toolIds;
    }

    void toolResult(const std::string& id)
    {
        beginLine();
        m_out += R"(,"type":"user","message":{"role":"user","content":[{"tool_use_id":")";
        m_out += id;
        m_out += R"(","type":"tool_result","content":")";
        const std::string_view output = toolOutput();
        if (plantInvalidByte) {
            m_out += '\xff';
            plantInvalidByte = false;
        }
        m_out += output;
        m_out += R"(","is_error":false}]})";
        if (m_random.chance(0.5)) {
            m_out += R"(,"toolUseResult":{"stdout":")";
            m_out += output;
            m_out += R"(","stderr":"","interrupted":false,"isImage":false})";
        }
        endLine();
    }

    void progressLine(const std::string& toolId)
    {
        beginLine();
        if (m_random.chance(0.5)) {
            m_out +=
                R"(,"type":"progress","data":{"type":"hook_progress","hookEvent":"PostToolUse","hookName":"PostToolUse:Bash","command":")";
            appendText(10, 200);
        } else {
            m_out += R"(,"type":"progress","data":{"type":"bash_progress","output":")";
            appendText(100, 5000);
        }
        m_out += R"("},"parentToolUseID":")";
        m_out += toolId;
        m_out += R"(","toolUseID":")";
        m_out += toolId;
        m_out += '"';
        endLine();
    }

    void systemLine()
    {
        beginLine();
        m_out += R"(,"type":"system","subtype":")";
        m_out += m_random.pick(systemSubtypes);
        m_out += R"(","content":")";
        appendText(20, 300);
        m_out += R"(","isMeta":false,"level":"info")";
        endLine();
    }

    void summaryLine()
    {
        m_out += R"({"type":"summary","summary":")";
        appendText(20, 80);
        m_out += R"(","leafUuid":")";
        m_out += uuidText(m_random);
        m_out += R"("})";
        m_out += lineEnd;
    }

    const LogTextPool& m_pool;
    Random& m_random;
    std::string& m_out;
    std::string m_parent;
    std::size_t m_lineStart = 0;
    std::uint64_t m_budget = 0;
    std::array<std::uint64_t, 4> m_usage{};
};

std::string projectDirectoryName(int project)
{
    return "-home-dev-src-" + std::string(projectNames[static_cast<std::size_t>(project) % projectNames.size()]) + "-" +
           std::to_string(project);
}

std::string sessionUuid(std::uint64_t seed, int index)
{
    Random random(mix(seed, 3'000'000 + static_cast<std::uint64_t>(index)));
    return uuidText(random);
}

} // namespace

LogTreeGenerator::LogTreeGenerator(LogTreeOptions options) : m_options(std::move(options))
{
    Random random(mix(m_options.seed, 1));
    const int files = std::max(m_options.fileCount, 0);
    const int projects = std::max(m_options.projectCount, 1);
    // Heavy-tailed sizes: most sessions are small, a few are many times the average.
    std::vector<double> weights(static_cast<std::size_t>(files));
    double total = 0;
    for (auto& weight : weights) {
        weight = 1.0 / (random.unit() + 0.01);
        total += weight;
    }
    for (const double weight : weights)
        m_fileBytes.push_back(static_cast<std::uint64_t>(static_cast<double>(m_options.totalBytes) * weight / total));
    for (int i = 0; i < files; ++i)
        m_fileProjects.push_back(static_cast<int>(random.below(static_cast<std::uint64_t>(projects))));
    if (files > 0) {
        const auto count = static_cast<std::uint64_t>(files);
        m_crlfFile = static_cast<int>(random.below(count));
        m_invalidUtf8File =
            static_cast<int>((static_cast<std::uint64_t>(m_crlfFile) + 1 + random.below(count)) % count);
        m_recentFile = static_cast<int>(random.below(count));
    }
    m_pool = std::make_unique<const LogTextPool>(mix(m_options.seed, 2));
}

LogTreeGenerator::~LogTreeGenerator() = default;

fs::path LogTreeGenerator::filePath(int index) const
{
    return m_options.root / ".claude" / "projects" /
           projectDirectoryName(m_fileProjects[static_cast<std::size_t>(index)]) /
           (sessionUuid(m_options.seed, index) + ".jsonl");
}

std::string LogTreeGenerator::fileText(int index) const
{
    using namespace std::chrono;
    const std::uint64_t budget = m_fileBytes[static_cast<std::size_t>(index)];
    const int project = m_fileProjects[static_cast<std::size_t>(index)];
    Random random(mix(m_options.seed, 1'000'000 + static_cast<std::uint64_t>(index)));
    std::string out;
    out.reserve(budget + (512 << 10));

    SessionWriter session(*m_pool, random, out);
    session.sessionId = sessionUuid(m_options.seed, index);
    session.cwd = "/home/dev/src/" +
                  std::string(projectNames[static_cast<std::size_t>(project) % projectNames.size()]) + "-" +
                  std::to_string(project);
    session.version = random.pick(versions);
    session.branch = random.pick(branches);
    session.model = random.pick(models);
    session.now = m_options.now;
    session.lineEnd = index == m_crlfFile ? "\r\n" : "\n";
    session.plantInvalidByte = index == m_invalidUtf8File;
    const std::uint64_t expectedLines = budget / averageLineBytes + 1;
    if (index == m_recentFile || random.chance(recentShare)) {
        // Ends near now: the steps shrink so that the whole session fits in what is left of the window.
        const auto start = duration_cast<microseconds>(minutes{random.between(20, 280)});
        session.clock = m_options.now - start;
        session.maxStep = std::max(microseconds{400'000}, 2 * start / static_cast<std::int64_t>(expectedLines));
    } else {
        session.clock = m_options.now - duration_cast<microseconds>(minutes{random.between(330, 30 * 24 * 60)});
    }
    session.write(budget);
    return out;
}

std::optional<LogTreeStats> LogTreeGenerator::write() const
{
    LogTreeStats stats;
    for (int index = 0; index < fileCount(); ++index) {
        const fs::path path = filePath(index);
        std::error_code error;
        fs::create_directories(path.parent_path(), error);
        if (error)
            return std::nullopt;
        const std::string text = fileText(index);
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (!file)
            return std::nullopt;
        const bool isWritten = std::fwrite(text.data(), 1, text.size(), file) == text.size();
        if (std::fclose(file) != 0 || !isWritten)
            return std::nullopt;
        ++stats.files;
        stats.bytes += text.size();
        stats.lines += static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
    }
    return stats;
}

} // namespace gaugewell
