// Common option parser.
