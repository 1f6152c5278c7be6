/**
 * The native library's services for Java programs: {@link org.vornnative.Vorn}.
 * BufferedImage appears in the API, so java.desktop comes with this module.
 */
module org.vornnative {
    requires transitive java.desktop;

    exports org.vornnative;
}
