-- The demo Dorvik database of the card payment demo: the payments table
-- (schema dorvik) as the gateway reads and writes it. cardpay.sh adds the
-- pending payments, their card number, expiry date and security code
-- scrambled with the demo's card key.
create table cc_payment (
  cc_payment_id integer primary key,
  dorvik_status_code char(1),            -- P pending, Z being authorised, C authorised, F failed
  dorvik_invoice_id varchar(20), dorvik_account_name varchar(60),
  dorvik_sub_account_name varchar(60), dorvik_sage_account_ref varchar(20),
  mw_pan varchar(40), mw_expirydate varchar(20), mw_csc varchar(10),  -- scrambled
  mw_startdate varchar(10), mw_issuenumber varchar(4),
  mw_transactionref varchar(20), mw_amount varchar(20), mw_transactiontype integer,
  mw_txrefguid varchar(40),
  mw_errorcode varchar(10), mw_errormessage varchar(255), mw_cardscheme varchar(40),
  mw_cardtype varchar(40), mw_messageno varchar(20), mw_authstatus varchar(10),
  mw_authcode varchar(20), mw_responsemsg varchar(60), mw_referralphoneno varchar(30),
  mw_txdate datetime, mw_processstatus varchar(10), mw_processseconds varchar(10),
  stamp_updt_dz datetime, user_id_updt varchar(10));
