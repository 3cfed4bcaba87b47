-- Tables of the delivered cache file CustDateFile.db. The program never alters them.
-- Ids and item codes have integer affinity: a quoted '12' is stored as 12, and comparisons with
-- quoted or unquoted ids both match. Times are texts "yyyy-MM-dd HH:mm:ss".

-- The two-day mirror of published information. The server's ids are the keys, so a row that
-- arrives twice (a push of a row the cache already holds, a load overlapping an earlier one)
-- is refused by the cache instead of showing twice in the lists.
CREATE TABLE T_SourceInformation (
    InforId     INTEGER PRIMARY KEY,
    StartArea   INTEGER,
    ArrivedArea INTEGER,
    FoodName    TEXT,
    TransClass  INTEGER,
    Weight      TEXT,
    Volume      TEXT,
    Number      TEXT,
    Unit        INTEGER,
    FoodClass   INTEGER,
    Note1       INTEGER,
    Note2       TEXT,
    InforNote   TEXT,
    UserId      INTEGER,
    Addtime     TEXT,
    Mileage     TEXT,
    Inquires    TEXT,
    IsPass      INTEGER,
    Grade       INTEGER,
    IsComplete  TEXT,
    InsertTime  TEXT
);
CREATE INDEX IX_SourceInformation_AddTime ON T_SourceInformation (Addtime);
CREATE INDEX IX_SourceInformation_StartArea ON T_SourceInformation (StartArea);
CREATE INDEX IX_SourceInformation_ArrivedArea ON T_SourceInformation (ArrivedArea);
CREATE INDEX IX_SourceInformation_UserId ON T_SourceInformation (UserId);

CREATE TABLE T_CarInformation (
    InforId     INTEGER PRIMARY KEY,
    Title       TEXT,
    StartArea   INTEGER,
    ArrivedArea INTEGER,
    CarItemId   INTEGER,
    CarNote     TEXT,
    UserId      INTEGER,
    CarState    INTEGER,
    Grade       INTEGER,
    IsComplete  TEXT,
    Inquires    TEXT,
    IsChange    INTEGER,
    AddTime     TEXT,
    Unit        INTEGER,
    IsPass      INTEGER,
    CarWeight   TEXT,
    CarLength   TEXT,
    CarNumber   TEXT,
    InsertTime  TEXT,
    Mileage     TEXT
);
CREATE INDEX IX_CarInformation_AddTime ON T_CarInformation (AddTime);
CREATE INDEX IX_CarInformation_StartArea ON T_CarInformation (StartArea);
CREATE INDEX IX_CarInformation_ArrivedArea ON T_CarInformation (ArrivedArea);
CREATE INDEX IX_CarInformation_UserId ON T_CarInformation (UserId);

CREATE TABLE T_SpecialLine (
    Sid           INTEGER PRIMARY KEY,
    StartArea     INTEGER,
    ArrivedArea   INTEGER,
    UserId        INTEGER,
    AddTime       TEXT,
    OneWay        TEXT,
    CargoType     INTEGER,
    PackWay       INTEGER,
    LineName      TEXT,
    Requirement   TEXT,
    Introductions TEXT,
    Unit          INTEGER
);
CREATE INDEX IX_SpecialLine_AddTime ON T_SpecialLine (AddTime);
CREATE INDEX IX_SpecialLine_StartArea ON T_SpecialLine (StartArea);
CREATE INDEX IX_SpecialLine_ArrivedArea ON T_SpecialLine (ArrivedArea);
CREATE INDEX IX_SpecialLine_UserId ON T_SpecialLine (UserId);

-- The area tree: Fid = parent ID, 0 for the 34 province-level regions (Depth 1); cities Depth 2,
-- counties Depth 3; a municipality's districts are its direct children.
CREATE TABLE T_Provinces (
    ID            INTEGER PRIMARY KEY,
    Province_city TEXT NOT NULL,
    Fid           INTEGER NOT NULL,
    Depth         TEXT NOT NULL
);
CREATE INDEX IX_Provinces_Fid ON T_Provinces (Fid);
CREATE INDEX IX_Provinces_Province_city ON T_Provinces (Province_city);

-- Code lists, grouped by ClassId.
CREATE TABLE T_Item (
    ItemId   INTEGER PRIMARY KEY,
    ItemName TEXT NOT NULL,
    ClassId  INTEGER NOT NULL
);
CREATE INDEX IX_Item_ItemName ON T_Item (ItemName);
CREATE INDEX IX_Item_ClassId ON T_Item (ClassId);

-- Searches made in the main window; ID is a braced GUID.
CREATE TABLE T_SoftSearchRecord (
    ID          TEXT PRIMARY KEY,
    StartArea   TEXT,
    ArrivedArea TEXT,
    SearchType1 TEXT,
    SearchType2 TEXT,
    UserID      INTEGER,
    AddTime     TEXT,
    SaveState   INTEGER,
    SearchPage  TEXT
);
CREATE INDEX IX_SoftSearchRecord_UserID ON T_SoftSearchRecord (UserID, AddTime);

-- Favourites are rows with TypeID 192.
CREATE TABLE T_Activity (
    ID       INTEGER PRIMARY KEY AUTOINCREMENT,
    Title    TEXT,
    Contents TEXT,
    Uid      INTEGER,
    AddTime  TEXT,
    TypeID   INTEGER,
    Url      TEXT,
    isRed    INTEGER,
    FromUid  INTEGER
);
CREATE INDEX IX_Activity_Uid ON T_Activity (Uid, TypeID, AddTime);

CREATE TABLE SysSetup (
    SysCode TEXT PRIMARY KEY,
    Value   TEXT
);

CREATE TABLE T_PlusCount (
    ID         INTEGER PRIMARY KEY AUTOINCREMENT,
    Userid     INTEGER,
    FromUserid INTEGER,
    course     TEXT,
    counts     TEXT,
    remark     TEXT,
    adminid    INTEGER,
    ispass     INTEGER,
    AddTime    TEXT
);
CREATE INDEX IX_PlusCount_Userid ON T_PlusCount (Userid, AddTime);

CREATE TABLE T_User (
    UserId       INTEGER PRIMARY KEY,
    UserName     TEXT,
    UserGradeId  INTEGER,
    UserCompany  TEXT,
    UserHeadArea TEXT,
    UserEmail    TEXT,
    UserPhone    TEXT,
    Cellphone    TEXT,
    Fax          TEXT,
    QQ           TEXT
);

CREATE TABLE T_ServiceItem (
    ID          INTEGER PRIMARY KEY,
    ServiceName TEXT,
    Remark      TEXT,
    StartTime   TEXT,
    EndTime     TEXT
);

CREATE TABLE T_Account (
    AID     INTEGER PRIMARY KEY,
    Title   TEXT,
    Balance TEXT,
    Remark  TEXT,
    AddTime TEXT
);
