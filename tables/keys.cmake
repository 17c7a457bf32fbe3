# Where the publisher's keys come from. Included by every folder that needs them.
#   -DWD_TABLES_PRIVATE_KEY=file.pem   signs the shipped tables (public key derived)
#   -DWD_TABLES_PUBLIC_KEY=file.pem    the key compiled into TESSARON.DLL, when the
#                                      tables are signed elsewhere
# With neither, the build makes a development key pair in the build tree. No private
# key is ever kept in the source tree.
set(WD_TABLES_PRIVATE_KEY "" CACHE FILEPATH "Ed25519 private key (PEM) that signs the shipped tables")
set(WD_TABLES_PUBLIC_KEY "" CACHE FILEPATH "Ed25519 public key (PEM) compiled into TESSARON.DLL")

set(WD_TABLES_KEY_DIR ${CMAKE_BINARY_DIR}/tables/keys)
set(WD_TABLES_KEY_SOURCE ${CMAKE_BINARY_DIR}/tables/publisher_key.cpp)
if(WD_TABLES_PRIVATE_KEY)
  set(WD_TABLES_SIGNING_KEY ${WD_TABLES_PRIVATE_KEY})
elseif(WD_TABLES_PUBLIC_KEY)
  set(WD_TABLES_SIGNING_KEY "")
else()
  set(WD_TABLES_SIGNING_KEY ${WD_TABLES_KEY_DIR}/dev-private.pem)
endif()
if(WD_TABLES_PUBLIC_KEY)
  set(WD_TABLES_VERIFY_KEY ${WD_TABLES_PUBLIC_KEY})
else()
  set(WD_TABLES_VERIFY_KEY ${WD_TABLES_KEY_DIR}/public.pem)
endif()

# Update programs carry a signature trailer that wdftp.exe and wdfw.exe check. By the
# same rule, and by default with the same publisher key pair as the tables:
#   -DWD_UPDATES_PRIVATE_KEY=file.pem  signs update programs (public key derived)
#   -DWD_UPDATES_PUBLIC_KEY=file.pem   the key compiled into the programs, when update
#                                      programs are signed elsewhere
set(WD_UPDATES_PRIVATE_KEY "" CACHE FILEPATH "Ed25519 private key (PEM) that signs update programs")
set(WD_UPDATES_PUBLIC_KEY "" CACHE FILEPATH "Ed25519 public key (PEM) compiled into wdftp.exe and wdfw.exe")

set(WD_UPDATES_KEY_SOURCE ${CMAKE_BINARY_DIR}/tables/update_key.cpp)
if(WD_UPDATES_PRIVATE_KEY)
  set(WD_UPDATES_SIGNING_KEY ${WD_UPDATES_PRIVATE_KEY})
elseif(WD_UPDATES_PUBLIC_KEY)
  set(WD_UPDATES_SIGNING_KEY "")
else()
  set(WD_UPDATES_SIGNING_KEY ${WD_TABLES_SIGNING_KEY})
endif()
# WD_UPDATES_KEY_ORIGIN says, for wdsign and configure's warning, where that key came from.
if(WD_UPDATES_PUBLIC_KEY)
  set(WD_UPDATES_VERIFY_KEY ${WD_UPDATES_PUBLIC_KEY})
  set(WD_UPDATES_KEY_ORIGIN "WD_UPDATES_PUBLIC_KEY ${WD_UPDATES_PUBLIC_KEY}")
elseif(WD_UPDATES_PRIVATE_KEY)
  set(WD_UPDATES_VERIFY_KEY ${WD_TABLES_KEY_DIR}/update-public.pem)
  set(WD_UPDATES_KEY_ORIGIN "the public half of WD_UPDATES_PRIVATE_KEY ${WD_UPDATES_PRIVATE_KEY}")
else()
  set(WD_UPDATES_VERIFY_KEY ${WD_TABLES_VERIFY_KEY})
  if(WD_TABLES_PRIVATE_KEY OR WD_TABLES_PUBLIC_KEY)
    set(WD_UPDATES_KEY_ORIGIN "the publisher key of the tables ${WD_TABLES_VERIFY_KEY}")
  else()
    set(WD_UPDATES_KEY_ORIGIN
        "the development key pair made in the build tree (${WD_TABLES_KEY_DIR}), for development only")
  endif()
endif()
