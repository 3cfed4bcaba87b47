// The delivered cache file as the build produces it.
#include "CacheFixture.h"

#include "DataHelpers.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QSet>

using DeliveredFile = CacheFixture;

// Each column list is selected with limit 0. A table or column absent from the delivered file
// fails the statement, and no rows are read.
TEST_F(DeliveredFile, HasEveryTableWithTheColumnsTheProgramUses)
{
    const std::pair<const char*, const char*> tables[] = {
        {"T_SourceInformation",
         "InforId,StartArea,ArrivedArea,FoodName,TransClass,Weight,Volume,Number,Unit,FoodClass,Note1,Note2,"
         "InforNote,UserId,Addtime,Mileage,Inquires,IsPass,Grade,IsComplete,InsertTime"},
        {"T_CarInformation",
         "InforId,Title,StartArea,ArrivedArea,CarItemId,CarNote,UserId,CarState,Grade,IsComplete,Inquires,"
         "IsChange,AddTime,Unit,IsPass,CarWeight,CarLength,CarNumber,InsertTime,Mileage"},
        {"T_SpecialLine",
         "Sid,StartArea,ArrivedArea,UserId,AddTime,OneWay,CargoType,PackWay,LineName,Requirement,"
         "Introductions,Unit"},
        {"T_Provinces", "ID,Province_city,Fid,Depth"},
        {"T_Item", "ItemId,ItemName,ClassId"},
        {"T_SoftSearchRecord",
         "ID,StartArea,ArrivedArea,SearchType1,SearchType2,UserID,AddTime,SaveState,SearchPage"},
        {"T_Activity", "ID,Title,Contents,Uid,AddTime,TypeID,Url,isRed,FromUid"},
        {"SysSetup", "SysCode,Value"},
        {"T_PlusCount", "ID,Userid,FromUserid,course,counts,remark,adminid,ispass,AddTime"},
        {"T_User",
         "UserId,UserName,UserGradeId,UserCompany,UserHeadArea,UserEmail,UserPhone,Cellphone,Fax,QQ"},
        {"T_ServiceItem", "ID,ServiceName,Remark,StartTime,EndTime"},
        {"T_Account", "AID,Title,Balance,Remark,AddTime"},
    };
    // A missing column fails the statement.
    for (const auto& [table, columns] : tables)
        EXPECT_EQ(ExecCacheSql(std::string("select ") + columns + " from " + table + " limit 0"), "1")
            << table;
    // These seven data tables ship with no rows; the other tables in the list are not checked
    // here.
    for (const char* empty : {"T_SourceInformation", "T_CarInformation", "T_SpecialLine",
                              "T_SoftSearchRecord", "T_Activity", "T_PlusCount", "T_User"})
        EXPECT_EQ(Scalar(std::string("select count(*) from ") + empty), "0") << empty;
    // Rows the program inserts without an id get one.
    ASSERT_EQ(
        ExecCacheSql("INSERT INTO [T_Activity]([Title],[Contents],[Uid],[AddTime],[TypeID],[Url],[isRed]) "
                     "VALUES('t','',42,'2024-05-10 12:00:00',192,'u',0)"),
        "1");
    // The insert names no ID, so a row with a non-null ID shows the column fills itself.
    EXPECT_EQ(Scalar("select count(*) from T_Activity where ID is not null and Uid='42'"), "1");
}

// The top-level regions are exactly the rows with Fid 0 and Depth '1'. Their ids run 1 through 34
// with no gap.
TEST_F(DeliveredFile, ProvinceLevelRegionsCarryThePickersNames)
{
    EXPECT_EQ(Scalar("select count(*) from T_Provinces where Fid=0 and Depth='1'"), "34");
    EXPECT_EQ(Scalar("select group_concat(ID) from (select ID from T_Provinces where Fid=0 order by ID)"),
              "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,33,34");
    EXPECT_EQ(GetAreaNameById(33), "澳门");
    EXPECT_EQ(GetAreaNameById(34), "台湾");
    // The 34 names on the map, with the suffix the province window adds before it looks them up.
    const QSet<QString> asIs = {"北京", "重庆", "天津", "上海", "香港", "澳门", "台湾"};
    const QSet<QString> region = {"广西", "内蒙古", "西藏", "宁夏", "新疆"};
    const char* map[] = {"新疆", "甘肃", "青海", "西藏", "内蒙古", "北京", "河北", "宁夏", "山西",
                         "山东", "天津", "辽宁", "吉林", "黑龙江", "河南", "安徽", "江苏", "上海",
                         "陕西", "四川", "重庆", "湖北", "湖南",   "贵州", "云南", "广西", "广东",
                         "澳门", "香港", "海南", "浙江", "江西",   "福建", "台湾"};
    QSet<int> ids;
    for (const char* label : map) {
        const QString name = QString::fromUtf8(label);
        // Municipalities and the special regions are looked up as they are. The five autonomous
        // regions get the 区 suffix and every other label gets 省. Each result must map to an id in
        // 1..34, and 34 distinct ids show that no two labels hit the same row.
        const QString root = asIs.contains(name) ? name : name + (region.contains(name) ? "区" : "省");
        const int id = GetAreaIdByName(root.toStdString());
        EXPECT_TRUE(id >= 1 && id <= 34) << label;
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 34);
}

// The left join picks rows whose parent is missing or whose depth is not exactly one more than the
// parent's. Depth is stored as text, hence the casts.
TEST_F(DeliveredFile, CountiesHangUnderCitiesAndDistrictsUnderMunicipalities)
{
    // Every row's parent exists and is one level up.
    EXPECT_EQ(
        Scalar("select count(*) from T_Provinces c left join T_Provinces p on p.ID=c.Fid "
               "where c.Fid<>0 and (p.ID is null or cast(p.Depth as integer)+1<>cast(c.Depth as integer))"),
        "0");
    EXPECT_EQ(Scalar("select max(cast(Depth as integer)) from T_Provinces"), "3");
    // Id 130102 climbs county, city, province, and the three names are joined with the province
    // first.
    EXPECT_EQ(GetAreaFullName("130102"), "河北省石家庄市长安区");
    // Under each municipality, every child sits at depth 2, with districts directly below and no
    // city level, and there are more than ten of them.
    for (const char* municipality : {"北京", "天津", "上海", "重庆"}) {
        const std::string id = std::to_string(GetAreaIdByName(municipality));
        EXPECT_EQ(Scalar("select count(*) from T_Provinces where Fid=" + id + " and Depth<>'2'"), "0");
        EXPECT_GT(std::stoi(Scalar("select count(*) from T_Provinces where Fid=" + id)), 10) << municipality;
    }
    EXPECT_EQ(Scalar("select Fid from T_Provinces where Province_city='朝阳区' order by ID limit 1"), "1");
    // Generic grouping names from an administrative list are not stored as regions of their own.
    EXPECT_EQ(Scalar("select count(*) from T_Provinces where Province_city in ('市辖区','县') or "
                     "Province_city like '%直辖县级行政区划'"),
              "0");
    EXPECT_FALSE(GetChildAreaIds(std::to_string(GetAreaIdByName("石家庄市"))).empty());
    EXPECT_GT(std::stoi(Scalar("select count(*) from T_Provinces where Depth='2'")), 400);
    EXPECT_GT(std::stoi(Scalar("select count(*) from T_Provinces where Depth='3'")), 2500);
}

TEST_F(DeliveredFile, CodeListsAndSettings)
{
    // Each listed item class holds more than three entries.
    for (int classId : {1, 2, 3, 4, 5, 6, 7, 13, 23})
        EXPECT_GT(std::stoi(Scalar("select count(*) from T_Item where ClassId=" + std::to_string(classId))),
                  3)
            << classId;
    // No item name appears twice, so a lookup by name finds a single id.
    EXPECT_EQ(
        Scalar("select count(*) from (select ItemName from T_Item group by ItemName having count(*)>1)"),
        "0");
    // Each listed setting exists and is a non-empty run of digits.
    for (const char* code : {"LineOrdering", "TempOrdering", "TempOrdering2", "Jxt", "Zxt", "Wxt"}) {
        const std::string value =
            Scalar(std::string("select Value from SysSetup where SysCode='") + code + "'");
        EXPECT_TRUE(!value.empty() && value.find_first_not_of("0123456789") == std::string::npos) << code;
    }
}

// The picture is read from the test binary directory, and only its size is compared.
TEST(DeliveredMap, PictureFitsTheMapWindow)
{
    QImageReader reader(QDir(TestBinDir()).filePath("china-map.png"));
    EXPECT_EQ(reader.size(), QSize(617, 568));
}
