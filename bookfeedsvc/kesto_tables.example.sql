-- The tables of the Dorvik database that bookfeedsvc reads and writes, as
-- the example job mapping (ra_cfg.example.xml) fills them; the columns
-- of dorvik.kesto_booking other than JobID, JobVersion and the four audit
-- columns are the mapping's. Indexes on the job ids keep the version
-- look-up and the close-booking selection fast.
create table kesto_booking (
  JobID varchar(20) not null,
  JobVersion integer not null,
  Action char(1),
  passenger_name varchar(60),
  mobile varchar(20),
  notes varchar(250),
  pickup_address varchar(250),
  pickup_postcode varchar(10),
  dropoff_address varchar(250),
  seats integer,
  kesto_address_id_from integer,
  original_quote double,
  pickup_dz timestamp,
  return_dz timestamp,
  last_changed_dz timestamp,
  received_dz double,
  stamp_updt_dz timestamp,
  user_id_updt varchar(20),
  stamp_add_dz timestamp,
  user_id_add varchar(20),
  primary key (JobID, JobVersion)
);
create table kesto_booking_passenger (
  Passengerseqnum integer not null,
  JobId varchar(20) not null,
  JobVersion integer not null,
  pax_name varchar(60),
  pax_phone varchar(20),
  primary key (JobId, JobVersion, Passengerseqnum)
);
create table kesto_booking_via (
  viaseqnum integer not null,
  JobId varchar(20) not null,
  JobVersion integer not null,
  via_address varchar(250),
  via_postcode varchar(10),
  primary key (JobId, JobVersion, viaseqnum)
);
-- Dorvik's own bookings: a finished partner job (kesto_job_id above 0) of
-- the account named by the lookup 'BA'/'BA' is priced to the partner until
-- kesto_priced_ind is 'Y'.
create table booking (
  booking_id integer primary key,
  kesto_job_id integer,
  booking_status_code char(2),
  cancelled_ind char(1),
  kesto_priced_ind char(1),
  parent_account_id integer,
  account_cost_hours double,
  account_cost_mileage double,
  account_cost_waiting double,
  account_cost_parking double,
  account_cost_phone double
);
create index booking_kesto_job on booking (kesto_job_id);
create table lookup (
  lookup_type_code varchar(10),
  lookup_code varchar(10),
  lookup_number_value integer
);
