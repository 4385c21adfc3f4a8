/*
 * Builds a synthetic chat session log in memory, one JSON object per line, with a small share of
 * damaged or odd lines mixed in. writeSession makes a short-lived SessionWriter, which appends to
 * the caller's string turn by turn. Apart from summaries, each line is opened by beginLine, filled
 * in by its own method and closed by endLine, which also stores the new uuid that the next line
 * names as its parent. All choices come from one shared SeededRandom, so adding, removing or
 * reordering a draw changes everything generated after it for the same seed.
 */
#include "SessionWriter.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

namespace gaugewell {
namespace {

using std::chrono::microseconds;

constexpr std::array<std::string_view, 3> versions{"2.0.31", "2.1.3", "1.0.98"};
// "main" is listed twice so that it is drawn half the time.
constexpr std::array<std::string_view, 4> branches{"main", "main", "feature/parser", ""};
// Known, suffixed, unknown and absent (empty) models; repeats set the odds.
constexpr std::array<std::string_view, 16> models{"claude-sonnet-4-6",
                                                  "claude-sonnet-4-6",
                                                  "claude-sonnet-4-6",
                                                  "claude-sonnet-4-6",
                                                  "claude-opus-4-7",
                                                  "claude-opus-4-7",
                                                  "claude-sonnet-4-5",
                                                  "claude-haiku-4-5-20251001",
                                                  "claude-haiku-4-5-20251001",
                                                  "claude-opus-4-6",
                                                  "claude-sonnet-4-6-20260101",
                                                  "claude-sonnet-4-6-20260101",
                                                  "claude-opus-4-9",
                                                  "gpt-x",
                                                  "<synthetic>",
                                                  ""};
constexpr std::array<std::string_view, 6> toolNames{"Bash", "Read", "Edit", "Write", "Grep", "Glob"};
constexpr std::array<std::string_view, 4> systemSubtypes{"informational", "compact_boundary", "api_error",
                                                         "local_command"};

// Chance per assistant line, not per message: a message of three blocks gets three independent
// draws.
constexpr double damagedShare = 0.003;
// Chance of an empty line ahead of each line that beginLine opens; summary lines get none.
constexpr double blankShare = 0.002;

// Three spellings of an instant: 10:20:30.123Z, 10:20:30Z and, for the same moment as the first,
// 12:20:30.123+02:00.
enum class TimestampForm { millisZulu, wholeZulu, offset };

// Ways an assistant line goes wrong, or is odd but valid.
enum class Damage {
    none,
    // The four counter cases change only output_tokens; the other counters stay plain numbers.
    counterString,
    counterFraction,
    counterBool,
    // Writes 2^63, one more than a signed 64-bit integer can hold.
    counterHuge,
    usageNull,
    roleEscaped,
    // This case and the next repeat the role key with different values, so the role a reader sees
    // depends on whether it keeps the first or the last duplicate.
    roleUserThenAssistant,
    roleAssistantThenUser,
    messageKeyEscaped,
    timestampNoZone,
    timestampNull,
    truncated,
    // Not a kind of damage but the upper bound for the random choice in assistantMessage. It must
    // stay last, with new kinds added above it.
    count
};

// Writes one session: turns of a user prompt, assistant messages and tool results, until the budget is spent.
class SessionWriter
{
public:
    // The version, branch and model are drawn once and kept for the session. Initialisers run in
    // the order the members are declared, so moving those fields would change the order of the
    // draws. The pool, generator and output are held by reference and must outlive the writer.
    SessionWriter(const SessionSetup& setup, const LogTextPool& pool, SeededRandom& random, std::string& out)
        : m_sessionId(setup.sessionId), m_cwd(setup.cwd), m_version(random.pick(versions)),
          m_branch(random.pick(branches)), m_model(random.pick(models)), m_clock(setup.start), m_now(setup.now),
          m_maxStep(setup.maxStep), m_lineEnd(setup.usesCrLf ? "\r\n" : "\n"), m_plantInvalidByte(setup.hasInvalidByte),
          m_toolOutputScale(setup.toolOutputScale), m_pool(pool), m_random(random), m_out(out)
    {
    }

    void write(std::uint64_t budget)
    {
        // Kept for toolOutput, which sizes its text by what remains.
        m_budget = budget;
        if (m_random.chance(0.3)) {
            for (auto n = m_random.between(1, 3); n > 0; --n)
                summaryLine();
        }
        // The budget is compared with the whole output string, so text already in it counts. The
        // check comes between turns, so the result can end somewhat above the budget.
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
                // Stopping here can leave tool calls at the end of the log with no result line.
                if (m_out.size() >= budget)
                    return;
                if (m_random.chance(0.2))
                    progressLine(id);
                toolResult(id);
            }
            // A message without tool calls is the final answer, so the turn ends even if steps
            // remain.
            if (toolIds.empty())
                break;
        }
    }

    void tick()
    {
        // Moves on by at least 0.3 seconds. m_maxStep must not be below that, because between()
        // subtracts the low bound from the high one in unsigned arithmetic.
        m_clock += microseconds{
            static_cast<std::int64_t>(m_random.between(300'000, static_cast<std::uint64_t>(m_maxStep.count())))};
        // Keeps timestamps out of the future. Once the clock reaches m_now, the remaining lines
        // all carry that same instant.
        m_clock = std::min(m_clock, m_now);
    }

    void appendNumber(std::uint64_t value)
    {
        // The largest 64-bit value has 20 digits, so 24 bytes also leave room for the terminator.
        char digits[24];
        const int length = std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(value));
        m_out.append(digits, static_cast<std::size_t>(length));
    }

    void appendId(std::string_view prefix, int length)
    {
        static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        m_out += prefix;
        // The - 1 leaves out the string's terminating null, so only the 62 letters and digits can
        // be drawn.
        for (int i = 0; i < length; ++i)
            m_out += alphabet[m_random.below(sizeof alphabet - 1)];
    }

    void appendTimestamp(TimePoint instant, TimestampForm form)
    {
        using namespace std::chrono;
        // Shifted before the date is split off, so the day rolls over too: 23:30Z is written as
        // 01:30+02:00 on the next day, still the same instant.
        if (form == TimestampForm::offset)
            instant += hours{2};
        // floor rounds towards the past, so the time of day is never negative, even for instants
        // before 1970.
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
        // The slice goes into a JSON string with no escaping here, so the pool's text must already
        // be valid inside quotes.
        m_out += m_pool.slice(m_random, m_random.between(low, high));
    }

    // A tool result is mostly short, sometimes tens and now and then hundreds of kilobytes.
    std::string_view toolOutput()
    {
        const double roll = m_random.unit();
        const std::uint64_t usualLength = roll < 0.70   ? m_random.between(100, 4000)
                                          : roll < 0.95 ? m_random.between(4000, 40'000)
                                                        : m_random.between(40'000, 400'000);
        const auto length = static_cast<std::uint64_t>(static_cast<double>(usualLength) * m_toolOutputScale);
        // Output and its copy in toolUseResult stay within what is left, so files end near their size.
        const std::uint64_t left = m_budget > m_out.size() ? m_budget - m_out.size() : 0;
        // Half of what is left, since toolResult may write the text twice. With 50,000 bytes left,
        // a length of 400,000 is cut to 25,000. The floor of 100 keeps the limit above zero when
        // the budget is spent.
        return m_pool.slice(m_random, std::min(length, std::max<std::uint64_t>(100, left / 2)));
    }

    // Leaves the object open after the common fields. Callers must append further members starting
    // with a comma and then call endLine. The session id and directory are copied as they are, so
    // both must already be fit for a JSON string.
    void beginLine()
    {
        tick();
        if (m_random.chance(blankShare))
            m_out += m_lineEnd;
        // Taken after the optional blank line, so that it marks the opening brace.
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
        m_out += m_cwd;
        m_out += R"(","sessionId":")";
        m_out += m_sessionId;
        m_out += R"(","version":")";
        m_out += m_version;
        m_out += R"(","gitBranch":")";
        m_out += m_branch;
        m_out += '"';
    }

    void endLine(Damage damage = Damage::none)
    {
        // Set even when the line is about to be cut, so the next line may name a parent whose uuid
        // is no longer in the log.
        m_parent = m_random.uuid();
        m_out += R"(,"uuid":")";
        m_out += m_parent;
        m_out += R"(","timestamp":)";
        if (damage == Damage::timestampNull) {
            m_out += "null";
        } else {
            m_out += '"';
            const double roll = m_random.unit();
            if (damage == Damage::timestampNoZone) {
                appendTimestamp(m_clock, TimestampForm::wholeZulu);
                // The whole-second form ends in a single Z; removing it leaves a timestamp with no
                // zone.
                m_out.pop_back();
            } else {
                appendTimestamp(m_clock, roll < 0.92   ? TimestampForm::millisZulu
                                         : roll < 0.96 ? TimestampForm::wholeZulu
                                                       : TimestampForm::offset);
            }
            m_out += '"';
        }
        m_out += '}';
        if (damage == Damage::truncated) {
            // Cut inside the ASCII tail, so the file stays valid UTF-8.
            const auto usageAt = m_out.find(R"("usage")", m_lineStart);
            // The cut falls anywhere from the start of the usage key to two characters before the
            // end, so the closing brace is always lost. The line ending is added afterwards, which
            // keeps the damage to this one line.
            if (usageAt != std::string::npos)
                m_out.resize(usageAt + m_random.below(m_out.size() - usageAt - 1));
        }
        m_out += m_lineEnd;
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
            m_out += m_cwd;
            m_out += R"(/src/module.cpp",")";
            // The two tools differ only in the key that holds the text.
            m_out += tool == "Write" ? "content" : "new_string";
            m_out += R"(":")";
            appendText(200, m_random.chance(0.3) ? 30'000 : 3000);
            m_out += '"';
        } else {
            // Read, Grep and Glob share this form.
            m_out += R"("pattern":")";
            appendText(3, 40);
            m_out += R"(","path":")";
            m_out += m_cwd;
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
        // With no thinking, text or tool drawn, about 6% of the time (0.6 × 0.3 × 0.35), a text
        // block stands in, so a message always has at least one line.
        if (blocks.empty())
            blocks.push_back(Block::text);

        std::string messageId = "msg_01";
        std::string requestId = "req_011C";
        for (int i = 0; i < 22; ++i) {
            messageId += static_cast<char>('A' + m_random.below(26));
            requestId += static_cast<char>('a' + m_random.below(26));
        }
        // The other 15% draw from the full list, which may give the session's model again.
        const std::string_view messageModel = m_random.chance(0.85) ? m_model : m_random.pick(models);
        // Drawn once per message so that its lines repeat the same four counters. A braced list is
        // evaluated left to right, which fixes the order of the draws.
        m_usage = {m_random.between(1, 40), m_random.chance(0.2) ? 0 : m_random.between(0, 30'000),
                   m_random.between(0, 180'000), m_random.between(1, 3000)};

        std::vector<std::string> toolIds;
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            // The range starts at 1 to skip none and ends just below count, so every kind of
            // damage is equally likely.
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
            // An empty model leaves the key out instead of writing an empty value.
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
                // The ids are returned in call order, and turn writes the results in that order.
                toolIds.push_back(std::move(id));
                break;
            }
            }
            m_out += R"(],"stop_reason":)";
            // Only the last line gives a reason: a text block followed by two tool calls yields
            // null, null and "tool_use".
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
        // Fetched once so that both copies below hold the same text.
        const std::string_view output = toolOutput();
        if (m_plantInvalidByte) {
            // The byte 0xFF never occurs in valid UTF-8. It goes into the session's first tool
            // result only, and not into the toolUseResult copy; a session without tool results
            // gets none.
            m_out += '\xff';
            m_plantInvalidByte = false;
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
        // Closes the string that either branch left open, then the data object.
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

    // Stands outside the chain: it uses neither beginLine nor endLine, so the clock and m_parent
    // stay as they were, and the first real line still has a null parent. The leafUuid is freshly
    // drawn and refers to no line written here.
    void summaryLine()
    {
        m_out += R"({"type":"summary","summary":")";
        appendText(20, 80);
        m_out += R"(","leafUuid":")";
        m_out += m_random.uuid();
        m_out += R"("})";
        m_out += m_lineEnd;
    }

    std::string m_sessionId;
    std::string m_cwd;
    std::string_view m_version;
    std::string_view m_branch;
    std::string_view m_model;
    TimePoint m_clock;
    TimePoint m_now;
    microseconds m_maxStep;
    std::string_view m_lineEnd;
    bool m_plantInvalidByte;
    double m_toolOutputScale;
    const LogTextPool& m_pool;
    SeededRandom& m_random;
    std::string& m_out;
    // The uuid of the latest line closed by endLine, empty until there is one.
    std::string m_parent;
    // An offset rather than a pointer, because m_out may reallocate as it grows.
    std::size_t m_lineStart = 0;
    std::uint64_t m_budget = 0;
    // In order: input, cache creation, cache read and output tokens of the current message.
    std::array<std::uint64_t, 4> m_usage{};
};

} // namespace

// Leaves the generator advanced, so a later session drawn from the same one depends on this call.
void writeSession(const SessionSetup& setup, const LogTextPool& pool, SeededRandom& random, std::string& out,
                  std::uint64_t budget)
{
    SessionWriter(setup, pool, random, out).write(budget);
}

} // namespace gaugewell
