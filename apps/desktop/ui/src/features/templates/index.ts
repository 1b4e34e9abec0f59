export { builtinReminderQuery, ReminderTemplateCard, TEMPLATES_KEY, templatesQuery } from './ReminderTemplateCard';
export type { MessageTemplate } from './ReminderTemplateCard';
