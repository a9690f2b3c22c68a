-- The demo Dorvik database: the tables the demo synchronisation reads and
-- writes (schema dorvik), with a few accounts, jobs and partner alerts.
create table account (account_id integer primary key, name varchar(60), email varchar(80));
create table job (job_id integer primary key, account_id integer, pickup varchar(60),
                  dropoff varchar(60), pickup_time varchar(20), pax integer, web_ref varchar(20));
create table sync_state (name varchar(40) primary key, value varchar(60));
-- User messages that the database leaves for the gateway to mail.
create table sync_log_data (mask varchar(10), msg varchar(250));
-- Partner jobs to report by mail (the kesto_alerts task).
create table sync_kesto_journal (id integer primary key, msg varchar(250), acn varchar(10),
                                 job_id varchar(20), dorvik_id varchar(20), sent integer);

insert into account values (1, 'Ann Smith', 'ann.smith@demo.test');
insert into account values (2, 'Bruno O''Hara', 'bruno@demo.test');
insert into job values (1, 1, 'Central Station', 'Airport T2', '2026-12-18 09:30', 2, null);
insert into job values (2, 2, 'Airport T1', 'Harbour Hotel', '2026-12-18 14:05', 1, null);
insert into job values (3, 1, 'Old Town Square', 'Conference Centre', '2026-12-18 18:00', 4, null);
insert into sync_state values ('office', null);
insert into sync_state values ('site_time', null);
insert into sync_kesto_journal values (1, 'Partner job K-501 confirmed for 18 Dec 10:00', 'N', 'K-501', '7', 0);
