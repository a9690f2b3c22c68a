-- The table of the Dorvik database that the earlier build of bookfeedsvc
-- fills: one row per job and version, a column per element of its fixed
-- mapping (PickupID and DropOffID into kesto_address_id_from and
-- kesto_address_id_to, the pickup date and time into PickupDateTime), then
-- JobVersion and the four audit columns. It writes no passenger or via
-- rows. dorvik.booking and dorvik.lookup, which the close-booking step
-- reads, are as in ../kesto_tables.example.sql.
create table kesto_booking (
  Action char(1),
  Passenger varchar(60),
  Mobile varchar(20),
  Notes varchar(250),
  Service varchar(50),
  PickupAdd1 varchar(100),
  PickupAdd2 varchar(100),
  PickupTown varchar(50),
  PickupCounty varchar(50),
  PickupPostCode varchar(10),
  DropOffAdd1 varchar(100),
  DropOffAdd2 varchar(100),
  DropOffTown varchar(50),
  DropOffCounty varchar(50),
  DropOffPostCode varchar(10),
  Company varchar(100),
  Site varchar(100),
  Booker varchar(60),
  BookerContact varchar(60),
  TravelID varchar(50),
  TravelNotes varchar(250),
  ChangeNotes varchar(250),
  AllDayBooking varchar(10),
  WaitAndReturn varchar(10),
  JobID integer not null,
  Seats integer,
  ReturnJob integer,
  PaymentType integer,
  kesto_address_id_from integer,
  kesto_address_id_to integer,
  OriginalQuote double,
  PickupDateTime timestamp,
  LastChanged timestamp,
  JobVersion integer not null,
  stamp_updt_dz timestamp,
  user_id_updt varchar(20),
  stamp_add_dz timestamp,
  user_id_add varchar(20),
  primary key (JobID, JobVersion)
);
