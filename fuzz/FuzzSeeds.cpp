// Writes the starting corpus of every fuzz target: a few small, valid inputs each, made with
// the units' own writers so they follow the formats as the code has them.
// Usage: fuzz_seeds <dir>; writes <dir>/<target>/seed-<n>.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "NodeConfig.h"
#include "NodeProtocol.h"
#include "WireProtocol.h"
#include "RecordSet.h"
#include "VxParcel.h"
#include "VxZlibExGz.h"

namespace {

namespace fs = std::filesystem;

// Creates dir/target with any missing parents and writes seed i to seed-i. Binary mode lets each
// string's bytes reach the file unchanged, and an existing file of that name is truncated and
// rewritten.
void Write(const fs::path& dir, const std::string& target, const std::vector<std::string>& seeds)
{
    fs::create_directories(dir / target);
    for (std::size_t i = 0; i < seeds.size(); ++i)
        std::ofstream(dir / target / ("seed-" + std::to_string(i)), std::ios::binary) << seeds[i];
}

// The whole parcel image as one string, the form in which the parcel and task targets take their
// input.
std::string Image(TVxParcel& p)
{
    return p.SaveToString();
}

// One parcel that uses each kind of Put shown here. The transfer key is set before any item, the
// secure string holds non-ASCII text, and a second parcel's stream image is nested as a stream
// item.
std::string SampleParcel()
{
    TVxParcel p;
    p.SetTransferKey("fuzz-key");
    p.PutInteger("PageSize", 30);
    p.PutInt64("SessionId", 1234567890123);
    p.PutBoolean("ProcessResult", true);
    p.PutString("TargetNodeId", "china");
    p.PutCodePageString("SQLCommand", "select top 30 * from T_SourceInformation");
    p.PutSecureString("ErrorText", "错误");
    TVxParcel inner;
    inner.PutInteger("a", 1);
    TMemoryStream image;
    inner.SaveToStream(image);
    p.PutStream("Inner", &image);
    return Image(p);
}

// Five columns, one of each field kind. Each row sets Integer r, Float r * 1.5 and a fixed
// DateTime, sets Text only on even rows and never sets Photo, so unset fields occur too. With rows
// = 3 the integers are 0, 1, 2 and the floats 0, 1.5, 3; rows = 0 gives columns and no rows.
std::string SampleRecords(int rows)
{
    TRecordSet rs;
    rs.AddColumn("InforId", TFieldKind::Integer);
    rs.AddColumn("Weight", TFieldKind::Float);
    rs.AddColumn("FoodName", TFieldKind::Text);
    rs.AddColumn("AddTime", TFieldKind::DateTime);
    rs.AddColumn("Photo", TFieldKind::Binary);
    for (int r = 0; r < rows; ++r) {
        rs.AppendRow();
        rs.SetValue(0, TFieldValue::Integer(r));
        rs.SetValue(1, TFieldValue::Float(r * 1.5));
        if (r % 2 == 0) rs.SetValue(2, TFieldValue::Text("钢材"));
        rs.SetValue(3, TFieldValue::DateTime("2024-05-01 08:30:00.125"));
    }
    return rs.SaveToBytes();
}

// A plug-in's inner parcel: each pair becomes a code-page string item named by its first member,
// and no transfer key is set on it.
std::string PluginCall(const std::vector<std::pair<std::string_view, std::string>>& items)
{
    TVxParcel in;
    for (const auto& [item, sql] : items) in.PutCodePageString(item, sql);
    return Image(in);
}

// mode, inner length (u16 LE), inner image, request image: see FuzzTaskHandler.cpp.
std::string TaskInput(unsigned char mode, const std::string& inner, const std::string& request)
{
    std::string s;
    s += static_cast<char>(mode);
    // Low byte first: an inner image of 300 bytes gives 0x2C, then 0x01.
    s += static_cast<char>(inner.size() & 0xFF);
    s += static_cast<char>((inner.size() >> 8) & 0xFF);
    return s + inner + request;
}

// The mode byte that signs in as the user (1) or service account (2) and names task index t
// (and, for plug-in calls, plug-in index k) of the harness's lists.
unsigned char Mode(int signIn, int t, int k = 0)
{
    // The harness takes signIn = mode % 3, task = kTasks[(mode / 3) % 9] and plug-in =
    // kPlugins[(mode / 27) % 5], and this inverts that. Mode(1, 3, 2) = 1 + 3 * 21 = 64; then 64 %
    // 3 = 1, 21 % 9 = 3 (PluginCall) and 64 / 27 = 2.
    return static_cast<unsigned char>(signIn + 3 * (t + 9 * k));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds <dir>\n");
        return 2;
    }
    const fs::path dir = argv[1];
    const std::string parcel = SampleParcel();

    // Beside the sample image, eight zero bytes give a short input of another shape.
    Write(dir, "parcel", {parcel, std::string(8, '\0')});
    TVxParcel framed;
    // The sample image is loaded back and saved as a frame, so the first frame seed is the
    // writer's own framing of a parcel; the two short strings beside it are written by hand.
    framed.LoadFromString(parcel);
    std::string frame;
    framed.SaveToFrame(frame);
    Write(dir, "frame", {frame, "12\r", " 5 \rhello"});
    Write(dir, "gunzip", {GZipBytes("select * from T_User where UserId = 1"), GZipBytes(SampleRecords(3))});
    Write(dir, "recordset", {SampleRecords(0), SampleRecords(3)});
    Write(dir, "sql",
          {"select top 30 InforId, isnull(Note2,'') + '吨' from T_SourceInformation where AddTime > "
           "'2024/5/3 9:05' order by AddTime desc",
           "delete T_CarInformation where InforId = 3",
           "update T_SpecialLine set LineName = N'线路' + LineName where Sid in (select top 1 Sid from "
           "T_SpecialLine)",
           "insert into T_OrderCondition (UserID, AddTime) values (1, getdate())"});

    TVxParcel request;
    // The key of a default-constructed TNodeConfig, which the task harness's node also starts
    // with, so this image loads there.
    request.SetTransferKey(TNodeConfig().transferKey);
    request.PutCodePageString("SQLCommand", "select top 5 * from T_SourceInformation");
    request.PutInteger("PageSize", 30);
    request.PutInteger("PageNumber", 0);
    request.PutInteger("QueryId", 1);
    request.PutInteger("QuerySessionId", 1);
    request.PutSecureString("UserId", "someone");
    request.PutSecureString("OldUserId", "fuzzer");
    request.PutSecureString(PluginContract::kItemDatabaseId, NodeProtocol::kDatabaseId);
    const std::string req = Image(request);
    // Mode 0 hands the image to the handler as it is. The others sign in as user (1) or service
    // account (2) for OpenPageQuery (4), FetchPage (5), AddUser (0), UpdateUser (1) and GetUser
    // (6), then call each of the five plug-ins (task 3, k = 0 to 4) with SQL items.
    Write(
        dir, "task",
        {TaskInput(0, "", req), TaskInput(Mode(1, 4), "", req), TaskInput(Mode(1, 5), "", req),
         TaskInput(Mode(2, 0), "", req), TaskInput(Mode(1, 1), "", req), TaskInput(Mode(2, 6), "", req),
         TaskInput(Mode(1, 3, 0), PluginCall({{PluginContract::kItemStrSql, "select top 3 * from T_User"}}),
                   req),
         TaskInput(Mode(1, 3, 1), PluginCall({{PluginContract::kItemSqlText, "update T_User set QQ = '1'"}}),
                   req),
         TaskInput(Mode(1, 3, 2),
                   PluginCall(
                       {{PluginContract::kItemSqlText,
                         "insert into T_SpecialLine(UserId, AddTime, LineName) values(1, '2030/1/2', 'x')"}}),
                   req),
         TaskInput(Mode(1, 3, 3),
                   PluginCall(
                       {{PluginContract::kItemDelSql, "delete T_SpecialLine where Sid = 1"},
                        {PluginContract::kItemInsertSql,
                         "insert into T_SpecialLine(UserId, AddTime, LineName) values(1, '2030/1/3', 'y')"}}),
                   req),
         TaskInput(Mode(1, 3, 4),
                   PluginCall({{PluginContract::kItemDelSql, "delete from T_SpecialLine where Sid = 1"}}),
                   req)});
    return 0;
}
