/*
    Pellmark dealer client: tables and packing functions for a test SQL Server database.

    Creates the tables the dealer client reads and writes, and the functions dbo.Pack_Send and
    dbo.Pack_Receive that store the client's personal columns packed. Existing tables and indexes
    are left as they are; the functions are replaced. Creates no logins, users or rows. Running it
    again changes nothing more.

    SQL Server 2012 is the oldest SQL Server the program and its scripts support: the script uses
    nothing newer (no CREATE OR ALTER, no DROP ... IF EXISTS), and its guards ask OBJECT_ID with a
    type and sys.indexes, which every version answers.

    Run against an existing database, for example:
        sqlcmd -S host,3300 -U sa -d PELLMARKONLINE -i sqlserver_schema.sql
*/

-- A filtered index (below) can only be created with these two on; sqlcmd starts with
-- QUOTED_IDENTIFIER off.
SET ANSI_NULLS ON;
SET QUOTED_IDENTIFIER ON;
GO

IF OBJECT_ID(N'dbo.tblUser', N'U') IS NULL
CREATE TABLE dbo.tblUser (
    UserName      VARCHAR(50),
    Password      VARCHAR(50),
    DealerID      INT,
    DistributorID INT,
    Role          VARCHAR(20),
    NAmeof        VARCHAR(100)
);
GO

IF OBJECT_ID(N'dbo.tblDealer', N'U') IS NULL
CREATE TABLE dbo.tblDealer (
    DealerID   INT NOT NULL PRIMARY KEY,
    DealerName VARCHAR(100),
    sTATE      VARCHAR(50),
    Active     INT
);
GO

IF OBJECT_ID(N'dbo.tblActiveVersion', N'U') IS NULL
CREATE TABLE dbo.tblActiveVersion (
    ActiveVersionID FLOAT
);
GO

IF OBJECT_ID(N'dbo.tblCities', N'U') IS NULL
CREATE TABLE dbo.tblCities (
    City  VARCHAR(100),
    state VARCHAR(50)
);
GO

IF OBJECT_ID(N'dbo.tblClientDetails', N'U') IS NULL
CREATE TABLE dbo.tblClientDetails (
    InstID              INT IDENTITY(1,1) PRIMARY KEY,
    CDKey               VARCHAR(50) UNIQUE,
    ProductName         VARCHAR(100),
    ApplicationID       INT,
    LIcenseDetails      VARCHAR(200),
    CreationDate        DATETIME,
    ExpiryDate          DATETIME,
    DealerID            INT,
    DistributorID       INT,
    OLDCDKEY            VARCHAR(50),
    CustCode            VARCHAR(400),
    OrganisationName    VARCHAR(400),
    CustName            VARCHAR(400),
    address             VARCHAR(1000),
    Phone               VARCHAR(400),
    MobileNo            VARCHAR(400),
    emailID             VARCHAR(400),
    RegCode             VARCHAR(1000),
    BusinessType        VARCHAR(100),
    Area                VARCHAR(100),
    InstallationDate    DATETIME,
    PurchaseDate        DATETIME,
    Status              VARCHAR(50),
    WarningNote         VARCHAR(200),
    ComputerName        VARCHAR(50),
    DealerName          VARCHAR(100),
    TotalPendingBalance MONEY,
    AMCCharges          MONEY,
    WarningStartDate    DATETIME,
    BlockStartDate      DATETIME,
    WarningMessage      VARCHAR(500),
    BlockMessage        VARCHAR(500)
);
GO

IF NOT EXISTS (SELECT 1 FROM sys.indexes
               WHERE name = N'IX_tblClientDetails_Dealer_Creation'
                 AND object_id = OBJECT_ID(N'dbo.tblClientDetails'))
CREATE INDEX IX_tblClientDetails_Dealer_Creation ON dbo.tblClientDetails (DealerID, CreationDate);
GO

IF NOT EXISTS (SELECT 1 FROM sys.indexes
               WHERE name = N'IX_tblClientDetails_Distributor'
                 AND object_id = OBJECT_ID(N'dbo.tblClientDetails'))
CREATE INDEX IX_tblClientDetails_Distributor ON dbo.tblClientDetails (DistributorID);
GO

-- The free keys of a dealer or of a distribution, by product: the desk's product counts and lists.
IF NOT EXISTS (SELECT 1 FROM sys.indexes
               WHERE name = N'IX_tblClientDetails_FreeByDealer'
                 AND object_id = OBJECT_ID(N'dbo.tblClientDetails'))
CREATE INDEX IX_tblClientDetails_FreeByDealer ON dbo.tblClientDetails (DealerID, ProductName)
    WHERE OrganisationName IS NULL;
GO

IF NOT EXISTS (SELECT 1 FROM sys.indexes
               WHERE name = N'IX_tblClientDetails_FreeByDistributor'
                 AND object_id = OBJECT_ID(N'dbo.tblClientDetails'))
CREATE INDEX IX_tblClientDetails_FreeByDistributor ON dbo.tblClientDetails (DistributorID, ProductName)
    WHERE OrganisationName IS NULL;
GO

/*
    Packing: every byte of the value is XORed with the key's byte at the same position (the key
    repeating), and the result is written as uppercase hex. NULL stays NULL; an empty or NULL key
    leaves the bytes as they are. A text that is not hex (odd length, another character) is not
    packing: Pack_Receive gives it back as it is.

    The bytes are those of the database's default code page (one byte a character in 1252), and
    every step is one whose result SQL Server 2012 documents the same way for every code page and
    collation:
    - CONVERT(VARBINARY(n), varchar) and CONVERT(VARCHAR(n), varbinary), style 0, copy the bytes
      one to one, so a byte above 127, or a byte of a UTF-8 character, passes unchanged;
    - SUBSTRING on a varbinary counts bytes; CONVERT(INT, one byte) is its value 0 to 255;
    - CONVERT(VARBINARY(n), hex, 2) reads two hex digits a byte (it raises an error for odd
      length or another character, which is why Pack_Receive checks the text first);
    - ASCII() of a character below 128 is its code in every code page, so the check of the hex
      digits does not depend on the collation (a LIKE range or CHARINDEX would);
    - DATALENGTH counts bytes, trailing blanks included, which LEN would drop.
    The functions use neither CHAR(), whose result depends on the code page and is NULL for 128 to
    255 under a UTF-8 collation, nor a conversion of an int into binary.
    Sizes: a value of up to 4000 bytes packs to up to 8000 hex digits, the longest VARCHAR below
    MAX. Pack_Send refuses a longer value with a conversion error naming the limit rather than
    store it cut.

    The functions are created once as stubs and then altered, so that running the script again
    keeps the permissions granted on them (a DROP would take them away).
*/
IF OBJECT_ID(N'dbo.Pack_Send', N'FN') IS NULL
    EXEC(N'CREATE FUNCTION dbo.Pack_Send(@key NVARCHAR(50), @value VARCHAR(8000)) RETURNS VARCHAR(8000)
        AS BEGIN RETURN CONVERT(INT, ''dbo.Pack_Send is a stub: run sqlserver_schema.sql to its end''); END');
GO

ALTER FUNCTION dbo.Pack_Send(@key NVARCHAR(50), @value VARCHAR(8000))
RETURNS VARCHAR(8000)
AS
BEGIN
    IF @value IS NULL
        RETURN NULL;
    IF DATALENGTH(@value) > 4000
        RETURN CONVERT(INT, 'dbo.Pack_Send packs at most 4000 bytes');

    DECLARE @digits VARCHAR(16) = '0123456789ABCDEF';
    DECLARE @bytes VARBINARY(4000) = CONVERT(VARBINARY(4000), @value);
    DECLARE @keyBytes VARBINARY(200) = CONVERT(VARBINARY(200), CONVERT(VARCHAR(200), @key));
    DECLARE @keyLength INT = ISNULL(DATALENGTH(@keyBytes), 0);
    DECLARE @length INT = DATALENGTH(@bytes);
    DECLARE @packed VARCHAR(8000) = '';
    DECLARE @i INT = 1;
    DECLARE @byte INT;

    WHILE @i <= @length
    BEGIN
        SET @byte = CONVERT(INT, SUBSTRING(@bytes, @i, 1));
        IF @keyLength > 0
            SET @byte = @byte ^ CONVERT(INT, SUBSTRING(@keyBytes, (@i - 1) % @keyLength + 1, 1));
        SET @packed = @packed + SUBSTRING(@digits, @byte / 16 + 1, 1) + SUBSTRING(@digits, @byte % 16 + 1, 1);
        SET @i = @i + 1;
    END;

    RETURN @packed;
END;
GO

IF OBJECT_ID(N'dbo.Pack_Receive', N'FN') IS NULL
    EXEC(N'CREATE FUNCTION dbo.Pack_Receive(@key NVARCHAR(50), @packed VARCHAR(8000)) RETURNS VARCHAR(4000)
        AS BEGIN RETURN CONVERT(INT, ''dbo.Pack_Receive is a stub: run sqlserver_schema.sql to its end''); END');
GO

ALTER FUNCTION dbo.Pack_Receive(@key NVARCHAR(50), @packed VARCHAR(8000))
RETURNS VARCHAR(4000)
AS
BEGIN
    IF @packed IS NULL
        RETURN NULL;

    DECLARE @length INT = DATALENGTH(@packed);
    DECLARE @i INT = 1;
    DECLARE @code INT;
    IF @length % 2 = 1
        RETURN @packed;
    WHILE @i <= @length
    BEGIN
        SET @code = ASCII(SUBSTRING(@packed, @i, 1));
        IF @code IS NULL OR NOT (@code BETWEEN 48 AND 57 OR @code BETWEEN 65 AND 70 OR @code BETWEEN 97 AND 102)
            RETURN @packed;
        SET @i = @i + 1;
    END;

    DECLARE @digits VARCHAR(16) = '0123456789ABCDEF';
    DECLARE @bytes VARBINARY(4000) = CONVERT(VARBINARY(4000), @packed, 2);
    DECLARE @keyBytes VARBINARY(200) = CONVERT(VARBINARY(200), CONVERT(VARCHAR(200), @key));
    DECLARE @keyLength INT = ISNULL(DATALENGTH(@keyBytes), 0);
    DECLARE @plain VARCHAR(8000) = '';
    DECLARE @byte INT;

    SET @length = DATALENGTH(@bytes);
    SET @i = 1;
    WHILE @i <= @length
    BEGIN
        SET @byte = CONVERT(INT, SUBSTRING(@bytes, @i, 1));
        IF @keyLength > 0
            SET @byte = @byte ^ CONVERT(INT, SUBSTRING(@keyBytes, (@i - 1) % @keyLength + 1, 1));
        SET @plain = @plain + SUBSTRING(@digits, @byte / 16 + 1, 1) + SUBSTRING(@digits, @byte % 16 + 1, 1);
        SET @i = @i + 1;
    END;

    RETURN CONVERT(VARCHAR(4000), CONVERT(VARBINARY(4000), @plain, 2));
END;
GO
