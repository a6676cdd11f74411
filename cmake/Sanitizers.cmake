if(MERVAK_SANITIZE)
    add_compile_options(-fsanitize=${MERVAK_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${MERVAK_SANITIZE})
endif()
