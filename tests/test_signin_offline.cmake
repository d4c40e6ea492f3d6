target_compile_definitions(${name} PRIVATE
  OFFLINE_ACCOUNT_TOOL="$<TARGET_FILE:metrykant-offline-account>")
add_dependencies(${name} metrykant-offline-account)
# Sign-in tests share the one credential-store entry: run them one at a time.
cmake_language(EVAL CODE "cmake_language(DEFER CALL set_tests_properties ${name} PROPERTIES RESOURCE_LOCK metrykant_credential_store)")
