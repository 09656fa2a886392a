# The hpk tool's round trip over plain and page-compressed packs.
add_test(NAME hpk.RoundTrip COMMAND bash ${PROJECT_SOURCE_DIR}/tools/hpk/hpkTest.sh $<TARGET_FILE:hpk>)
