/*
    Pellmark dealer client: the database role of the program's own login.

    The role pellmark_program may do what the program's statements do and nothing more: read the
    tables and the recent-keys view, change the columns that a registration and a password change
    write, add the first active version, alter the recent-keys view, and call the packing
    functions. Run it after sqlserver_schema.sql, as a login that may create roles and views (sa,
    or a member of db_owner); running it again changes nothing:
        sqlcmd -S host,3300 -U sa -d PELLMARKONLINE -i sqlserver_program_role.sql

    SQL Server 2012 is the oldest SQL Server the program and its scripts support: the script uses
    nothing newer, and its guards ask OBJECT_ID with a type and sys.database_principals, which
    every version answers. (ALTER ROLE ... ADD MEMBER, below, came with 2012.)

    Then give the program a login of its own in the role (database/login, database/password),
    for example:

        CREATE LOGIN pellmark_dealer_client WITH PASSWORD = N'<a long password>', CHECK_POLICY = ON;
        CREATE USER pellmark_dealer_client FOR LOGIN pellmark_dealer_client WITH DEFAULT_SCHEMA = dbo;
        ALTER ROLE pellmark_program ADD MEMBER pellmark_dealer_client;

    The recent-keys view. The main window's first load alters dbo.VwCustDetails (it puts the
    packing key into the view's definition) and reads the keys through it. The role holds ALTER
    on that view alone. It does not hold CREATE VIEW with ALTER on the schema dbo, which the
    program's fallback for a missing view would need: ALTER on a schema is ALTER on every table
    and function in it. So this script creates the view when it is missing; should the view be
    dropped, run the script again (a dropped view takes its permissions with it).

    Reading through the view needs SELECT on the view only: the view, the table and the function
    it reads all belong to dbo, so SQL Server checks no permission on them (ownership chaining).
    The same chain lets whoever may alter the view read any table of dbo through it; the role
    reads every column of tblUser and tblClientDetails anyway.

    The packing functions are scalar functions: calling one needs EXECUTE. REFERENCES would only
    let a schema-bound object or a constraint name it.
*/

-- A user of the same name is not taken for the role: CREATE ROLE then fails and says so.
IF NOT EXISTS (SELECT 1 FROM sys.database_principals WHERE name = N'pellmark_program' AND type = 'R')
    CREATE ROLE pellmark_program AUTHORIZATION dbo;
GO

-- Its columns as the program defines them; the program puts its own definition in place at its
-- first load.
IF OBJECT_ID(N'dbo.VwCustDetails', N'V') IS NULL
    EXEC(N'CREATE VIEW dbo.VwCustDetails AS SELECT InstID, CDKey, LIcenseDetails AS PODetails,
        CAST(NULL AS VARCHAR(4000)) AS CustCode, OLDCDKEY, CreationDate,
        CAST(NULL AS VARCHAR(4000)) AS OLDclientNAme, DealerID FROM dbo.tblClientDetails');
GO

-- The login's checks: the allowed version (and the first one, on a database that has none yet),
-- the user by name and password, the server's date; the password change writes one column.
GRANT SELECT ON dbo.tblActiveVersion TO pellmark_program;
GRANT INSERT ON dbo.tblActiveVersion TO pellmark_program;
GRANT SELECT ON dbo.tblUser TO pellmark_program;
GRANT UPDATE (Password) ON dbo.tblUser TO pellmark_program;

-- Dealer names, the dealer choice, the desk's cities.
GRANT SELECT ON dbo.tblDealer TO pellmark_program;
GRANT SELECT ON dbo.tblCities TO pellmark_program;

-- The keys: the desk's lists and key rows, the search, the reports and the registrations' count
-- read them whole; a registration writes these columns of the key's row.
GRANT SELECT ON dbo.tblClientDetails TO pellmark_program;
GRANT UPDATE (WarningNote, ComputerName, DealerID, DealerName, CustCode, OrganisationName, CustName,
              address, Phone, InstallationDate, RegCode, BusinessType, emailID, MobileNo, PurchaseDate,
              Status, Area)
    ON dbo.tblClientDetails TO pellmark_program;

GRANT SELECT, ALTER ON dbo.VwCustDetails TO pellmark_program;

GRANT EXECUTE ON dbo.Pack_Send TO pellmark_program;
GRANT EXECUTE ON dbo.Pack_Receive TO pellmark_program;
GO
